// The real program printing to a print server that takes the connection and never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

class SilentServerTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", Path("silent.sock").c_str());
    ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd_, 64), 0);
  }
  void TearDown() override {
    ::close(fd_);
    ProgramTest::TearDown();
  }

  // The help viewer, with a print under way that waits on the silent server.
  PtyHarness& PrintingHelp(const std::string& setting, std::chrono::milliseconds wait = 1500ms) {
    PtyHarness& h =
        LaunchMain({{"HDSWEEP_PRINTER", setting}, {"CUPS_SERVER", Path("silent.sock")}, {"HOME", Path("")}});
    h.Press(Key::kF1);
    EXPECT_TRUE(h.WaitForText("Help Viewer"));
    EXPECT_TRUE(h.WaitQuiet(100ms, 5s));
    h.Alt('p');
    // Still waiting a while later: no window yet, nothing given up on its own.
    h.WaitQuiet(wait, wait + 2s);
    EXPECT_FALSE(h.HasText("Print Error Window"));
    return h;
  }

  int fd_ = -1;
};

TEST_F(SilentServerTest, EscGivesUpThePrintAndShowsWhy) {
  struct Case {
    const char* setting;
    std::chrono::milliseconds wait;  // from Alt+P to Esc
  };
  for (const Case& c : {Case{"cups:office", 1500ms}, Case{"", 1500ms}, Case{"cups:office", 50ms}}) {
    const char* setting = c.setting;
    PtyHarness& h = PrintingHelp(setting, c.wait);
    const auto pressed = std::chrono::steady_clock::now();
    h.Press(Key::kEsc);
    ASSERT_TRUE(h.WaitForText("The PRINTER is not Responding.", 5s)) << setting;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    std::cout << "Esc " << c.wait.count() << " ms into the print to the error window (HDSWEEP_PRINTER=\"" << setting
              << "\"): " << ms.count() << " ms\n";
    // libcups waits up to a second for an answer before it first asks whether to go on.
    EXPECT_LT(ms, 2500ms) << setting;
    // Unset, the queue is not known yet: the line names the server, its path as far as it fits.
    EXPECT_TRUE(h.HasText(*setting ? "queue office: stopped waiting for the print server"
                                   : ": stopped waiting for the print server"))
        << setting;
    EXPECT_TRUE(h.HasText(*setting ? "queue office" : "print server")) << setting;
    EXPECT_FALSE(h.HasText("default queue")) << setting;
    EXPECT_TRUE(h.WaitQuiet(100ms, 5s));
    h.Press(Key::kEsc);  // Cancel
    ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Print Error Window"); })) << setting;
    EXPECT_TRUE(h.HasText("Help Viewer")) << "the viewer stays";
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    h.Press(Key::kEsc);  // the Print button has the focus: Esc does nothing there
    h.Alt('x');
    ASSERT_TRUE(h.WaitFor([&] { return h.HasText(kKeyLine); })) << "viewer not closed";
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    ExitWithEsc();
  }
}

TEST_F(SilentServerTest, CtrlCEndsTheProgramWhileThePrintWaits) {
  PtyHarness& h = PrintingHelp("cups:office");
  h.Ctrl('c');
  ExitStatus st = h.WaitExit(5s);
  EXPECT_TRUE(st.Exited(128 + SIGINT)) << st.ToString();
  EXPECT_FALSE(h.AltScreen()) << "terminal left on the alternate screen";
}

}  // namespace
}  // namespace hs::e2e
