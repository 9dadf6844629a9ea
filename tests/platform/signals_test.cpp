// Signal handling: a crash restores the terminal and dies of its signal; the handlers only
// record what came and wake the loop.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/signals.h"

#include "pty_fixture.h"

namespace hs {
namespace {

using namespace pty_test;

// The death tests' children: a crash with the terminal in raw mode, and a round of signals.
[[noreturn]] void CrashWithRawTerminal(int tty, const termios& cooked, int sig) {
  dup2(2, 1);  // the exit sequence goes to stdout; let the death test see it
  SaveTerminalMode(tty);
  termios raw = cooked;
  cfmakeraw(&raw);
  tcsetattr(tty, TCSANOW, &raw);
  SetEmergencyHook([]() noexcept { [[maybe_unused]] ssize_t r = write(2, "hook;", 5); });
  SetTerminalExitSequence("EXIT");
  InstallSignalHandlers();
  raise(sig);
  std::_Exit(99);
}

[[noreturn]] void ReportSignalFlags() {
  signal(SIGHUP, SIG_IGN);  // as under nohup
  InstallSignalHandlers();
  auto woken = [] {
    pollfd p{SignalWakeFd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  std::string r;
  r += "idle=" + std::to_string(PendingSignal()) + (woken() ? " woken" : "");
  raise(SIGTERM);
  r += " term=" + std::to_string(PendingSignal()) + (woken() ? " woken" : "");
  DrainSignalWake();
  r += woken() ? " still-woken" : " drained";
  raise(SIGHUP);
  r += " after-hup=" + std::to_string(PendingSignal());
  ClearPendingSignal();
  raise(SIGINT);
  r += " int=" + std::to_string(PendingSignal());
  raise(SIGWINCH);
  raise(SIGTSTP);
  raise(SIGCONT);
  r += std::string(" winch=") + (TakeResized() ? "1" : "0");
  r += TakeResized() ? "1" : "0";  // taking clears it
  r += std::string(" tstp=") + (TakeStopRequest() ? "1" : "0");
  r += std::string(" cont=") + (TakeContinued() ? "1" : "0");
  std::fprintf(stderr, "[%s]", r.c_str());
  std::_Exit(0);
}

TEST(SignalsDeathTest, CrashRunsHookRestoresTerminalAndDiesOfTheSignal) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Pty pty(25, 80);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    EXPECT_EXIT(CrashWithRawTerminal(pty.slave, before, sig), ::testing::KilledBySignal(sig), "hook;EXIT")
        << strsignal(sig);
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG)) << strsignal(sig);
    tcsetattr(pty.slave, TCSANOW, &before);
  }
}

TEST(SignalsDeathTest, HandlersOnlyRecordAndWake) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(ReportSignalFlags(), ::testing::ExitedWithCode(0),
              "\\[idle=0 term=15 woken drained after-hup=15 int=2 winch=10 tstp=1 cont=1\\]");
}

}  // namespace
}  // namespace hs
