// LPT1 through libcups to a real scheduler of our own, and to a print server that never answers.
#ifdef HDSWEEP_HAVE_CUPS

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/errors.h"
#include "platform/system/linux_syscalls.h"
#include "platform/printers/printers.h"
#include "printer_support.h"
#include "private_cupsd.h"
#include "support/error_of.h"
#include "testing/fake_clock.h"

namespace hs::printer_test {
namespace {

using support::ErrorOf;

// Drives the real libcups without a scheduler: each test points cupsSetServer at an address that
// is missing, refuses or stays silent, then checks the error and detail of the first SendLine.
class LibCupsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Printer> Make(const char* setting) { return MakePrinter(setting, sys_, clock_); }

  LinuxSyscalls sys_;
  FakeClock clock_;
  TempDir dir_;
  // No user or environment default may point elsewhere.
  ScopedEnv lpdest_{"LPDEST", nullptr};
  ScopedEnv printer_env_{"PRINTER", nullptr};
  // Keeps the user's own ~/.cups settings out of the lookup. dir_ has to be declared earlier,
  // since members are initialised in that order.
  ScopedEnv home_{"HOME", dir_.path().c_str()};
};

TEST_F(LibCupsTest, NoSchedulerIsDeviceUnavailable) {
  // Nothing creates this path, so connecting fails with ENOENT, whose text ends the detail.
  std::string socket = dir_ / "none.sock";
  cupsSetServer(socket.c_str());
  for (const char* setting : {"cups", "cups:nowhere", "cups-raw:nowhere"}) {
    auto printer = Make(setting);
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceUnavailable) << setting;
    const std::string reason = ": cannot reach the print server (No such file or directory)";
    const std::string detail = printer->FailureDetail();
    // Guards the subtraction below: a shorter detail would wrap the unsigned difference and make
    // substr throw. Only the ending is compared because the start changes with the setting.
    ASSERT_GE(detail.size(), reason.size()) << detail;
    EXPECT_EQ(detail.substr(detail.size() - reason.size()), reason) << setting;
  }
  // The server set above is libcups state that outlives the printer, so it goes back to the
  // default for the tests that follow.
  cupsSetServer(nullptr);
}

// A socket bound with nothing accepting on it: every connection is refused at once.
class RefusingAddress {
 public:
  explicit RefusingAddress(int family, const std::string& path = {}) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_UNIX) {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
      // bind creates the socket file but listen is never called, so a client gets ECONNREFUSED,
      // unlike the ENOENT of a missing path.
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      server_ = path;
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof addr;
      // Port 0 in the zeroed address lets the kernel pick a free one; getsockname then overwrites
      // addr with the real port for server_.
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
      server_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
  }
  // The descriptor stays open for the object's lifetime, which keeps the port from going to a
  // process that might answer.
  ~RefusingAddress() { ::close(fd_); }
  bool ok() const { return ok_; }
  const std::string& server() const { return server_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string server_;
};

TEST_F(LibCupsTest, ARefusedConnectionSaysSo) {
  for (int family : {AF_INET, AF_UNIX}) {
    // The path matters for AF_UNIX alone and is bound once; a second bind to an existing file
    // would fail.
    RefusingAddress address(family, dir_ / "refusing.sock");
    ASSERT_TRUE(address.ok());
    cupsSetServer(address.server().c_str());
    for (const char* setting : {"cups:office", "cups-raw:office"}) {
      auto printer = Make(setting);
      EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceUnavailable) << setting;
      EXPECT_EQ(printer->FailureDetail(), "queue office: cannot reach the print server (Connection refused)")
          << address.server();
    }
  }
  cupsSetServer(nullptr);
}

TEST_F(LibCupsTest, ASilentServerIsGivenUpWhenKeepWaitingSaysSo) {
  std::string socket = dir_ / "silent.sock";
  SilentServer server(socket);
  ASSERT_TRUE(server.ok());
  cupsSetServer(socket.c_str());
  struct Case {
    const char* setting;
    std::string detail;
  };
  // For the unset setting the text depends on the path's length: the prefix has 13 characters and
  // the reason with its colon 38, so a path of up to 23 fits in 74 and is named, and a longer one
  // is left out.
  const Case cases[] = {
      {"cups:office", "queue office: stopped waiting for the print server"},
      {"cups-raw:office", "queue office: stopped waiting for the print server"},
      // Not the port instead; the server's path is named where the line has room for it.
      {nullptr, ("print server " + socket).size() + 38 <= 74 ? "print server " + socket + ": stopped waiting for the print server"
                                                          : "print server: stopped waiting for the print server"},
  };
  for (const Case& c : cases) {
    auto printer = Make(c.setting);
    int asked = 0;
    // Yes twice, then no on the third question; the count of 3 below shows that nothing asks again
    // after the no.
    printer->SetKeepWaiting([&] { return ++asked < 3; });
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceTimeout);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(printer->FailureDetail(), c.detail);
    EXPECT_FALSE(printer->IsOpen());
  }
  cupsSetServer(nullptr);
}

class RealCupsTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the bodies can use
  // cupsd_ without checking it.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a private scheduler needs root";
    if (access("/usr/sbin/cupsd", X_OK) != 0) GTEST_SKIP() << "cupsd is not installed";
    cupsd_.emplace();
    std::string why = cupsd_->Start();
    ASSERT_EQ(why, "");
  }
  std::unique_ptr<Printer> Make(const char* setting) { return MakePrinter(setting, sys_, clock_); }

  LinuxSyscalls sys_;
  FakeClock clock_;
  // Filled in only after the skip checks; each test has a fixture of its own and so starts a
  // scheduler of its own.
  std::optional<PrivateCupsd> cupsd_;
  std::string queue_ = std::string("cups:") + PrivateCupsd::kQueue;
  std::string raw_queue_ = std::string("cups-raw:") + PrivateCupsd::kQueue;
};

TEST_F(RealCupsTest, EachModeSendsItsFormatAndBytes) {
  struct Case {
    std::string setting;
    const char* format;
    std::string line;  // kCp437Line as the queue gets it
  };
  const Case cases[] = {
      {queue_, kFormatText, kCp437LineAsUtf8},
      {raw_queue_, kFormatRaw, kCp437Line},
  };
  for (const Case& c : cases) {
    auto printer = Make(c.setting.c_str());
    printer->SendLine("Headsweep report");
    // SendLine ends the text with CR LF; Send adds nothing, so the form feed is the file's last
    // byte.
    printer->SendLine(kCp437Line);
    // A cancelled print leaves the job open; the next print continues it.
    printer->Send("next print\f");
    printer->EndDocument();
    std::string format;
    EXPECT_EQ(cupsd_->WaitForLastJob(&format), IPP_JSTATE_COMPLETED) << c.setting;
    // The scheduler keeps the type without its parameters.
    EXPECT_EQ(format, std::string(c.format).substr(0, std::string(c.format).find(';'))) << c.setting;
    EXPECT_EQ(ReadFile(cupsd_->out()), "Headsweep report\r\n" + c.line + "\r\nnext print\f") << c.setting;

    printer->SendLine("second job");
    printer->EndDocument();
    EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(ReadFile(cupsd_->out()), "second job\r\n");  // the file: device rewrites per job
  }
}

TEST_F(RealCupsTest, UnsetSettingUsesTheServerDefaultAsText) {
  ScopedEnv lpdest("LPDEST", nullptr);
  ScopedEnv printer_env("PRINTER", nullptr);
  ASSERT_EQ(cupsd_->Admin({"/usr/sbin/lpadmin", "-d", PrivateCupsd::kQueue}), 0);
  for (const char* setting : {static_cast<const char*>(nullptr), "cups"}) {
    auto printer = Make(setting);
    // CP437 byte B0 must come back as U+2591, which shows the conversion to UTF-8 that raw mode
    // skips. The null setting gets a name here since it cannot be added to a string.
    printer->SendLine(std::string("via ") + (setting ? setting : "default") + " \xB0");
    printer->EndDocument();
    std::string format;
    EXPECT_EQ(cupsd_->WaitForLastJob(&format), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(format, "text/plain");
    EXPECT_EQ(ReadFile(cupsd_->out()), std::string("via ") + (setting ? setting : "default") + " \u2591\r\n");
  }
}

TEST_F(RealCupsTest, AbandonCancelsTheStreamingJob) {
  auto printer = Make(queue_.c_str());
  printer->SendLine("never printed");
  printer->Abandon();
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_CANCELED);
  // Holds because this is the test's first job: no earlier one can have left the file.
  EXPECT_FALSE(fs::exists(cupsd_->out()));

  printer->SendLine("printed after");
  printer->EndDocument();
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(ReadFile(cupsd_->out()), "printed after\r\n");
}

TEST_F(RealCupsTest, AFrozenSchedulerIsGivenUpAndAKilledOneRefuses) {
  // The kernel still accepts connections for a stopped process, so the client connects and waits
  // for an answer that never comes: a timeout, not a refusal.
  cupsd_->Signal(SIGSTOP);
  for (const std::string& setting : {queue_, raw_queue_}) {
    auto printer = Make(setting.c_str());
    int asked = 0;
    printer->SetKeepWaiting([&] { return ++asked < 3; });
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceTimeout) << setting;
    EXPECT_EQ(printer->FailureDetail(), "queue hstest: stopped waiting for the print server");
  }
  // Resumed first, since a stopped process does not act on signals such as SIGTERM until it
  // continues.
  cupsd_->Signal(SIGCONT);
  cupsd_->Kill();
  for (const std::string& setting : {queue_, raw_queue_}) {
    auto printer = Make(setting.c_str());
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceUnavailable) << setting;
    EXPECT_EQ(printer->FailureDetail(), "queue hstest: cannot reach the print server (Connection refused)");
  }
}

TEST_F(RealCupsTest, RefusalsAndUnknownQueuesMapAndSayWhy) {
  ASSERT_EQ(cupsd_->Admin({"/usr/sbin/cupsreject", PrivateCupsd::kQueue}), 0);
  auto printer = Make(queue_.c_str());
  EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceFault);
  EXPECT_FALSE(printer->IsOpen());
  // The reason's wording is not pinned here, only the prefix and that some text follows it.
  EXPECT_EQ(printer->FailureDetail().rfind("queue hstest: ", 0), 0u) << printer->FailureDetail();
  EXPECT_GT(printer->FailureDetail().size(), std::string("queue hstest: ").size());

  auto unknown = Make("cups:no_such_queue");
  EXPECT_EQ(ErrorOf([&] { unknown->SendLine("x"); }), err::kDeviceUnavailable);
  EXPECT_EQ(unknown->FailureDetail(), "queue no_such_queue: The printer or class does not exist.");

  ASSERT_EQ(cupsd_->Admin({"/usr/sbin/cupsaccept", PrivateCupsd::kQueue}), 0);
  // The same printer tries again after its failure, and the refused x does not reappear in the
  // output.
  printer->SendLine("accepted again");
  printer->EndDocument();
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(ReadFile(cupsd_->out()), "accepted again\r\n");
}

}  // namespace
}  // namespace hs::printer_test

#endif  // HDSWEEP_HAVE_CUPS
