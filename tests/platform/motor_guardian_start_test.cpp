// The motor guardian's start as a program of its own, its end, and a start that fails.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "guardian_fixture.h"
#include "platform/hardware/pc_hardware.h"
#include "support/error_of.h"

namespace hs {
namespace {

using namespace guardian_test;
using support::MessageOf;
using support::OpenCall;

TEST(MotorGuardian, StartsAsItsOwnProgramWithOnlyWhatItNeeds) {
  FakeClock clock;
  FakeSyscalls parent;
  parent.clock = &clock;
  parent.socket_in = {{0, 'R'}};
  GuardianSetup setup;
  setup.line.kind = MotorLine::Kind::kPortFile;
  setup.line.fd = {7, -1};
  setup.trace_fd = 8;
  setup.origin = Clock::TimePoint(std::chrono::seconds(2));
  auto guardian = MotorGuardian::Start(parent, clock, "/opt/hs/bin/hs-motor-guard", setup);
  ASSERT_NE(guardian, nullptr);
  // The program parks the child's descriptors above their numbers before the spawn, so that a
  // shortage is told before the screen changes; then it keeps its end of the socket and the
  // timer and the count, and has the child reaped as it ends.
  EXPECT_EQ(parent.TakeCalls(),
            (Calls{"socketpair", "timerfd", "eventfd", "dupfd 4 >=9", "dupfd 8 >=9", "dupfd 7 >=9", "dupfd 5 >=9",
                   "dupfd 6 >=9", "fork", "close fd=100", "close fd=101", "close fd=102", "close fd=103", "close fd=104",
                   "close fd=4", "reap when ended 100"}));
  guardian.reset();
  EXPECT_EQ(parent.TakeCalls(), (Calls{"send fd=3 D 00 @0", "close fd=3", "close fd=5", "close fd=6", "waitpid 100"}));

  // The child, its signals blocked by the spawn until the guardian ignores them itself: its
  // descriptors at their numbers, the terminal swapped for /dev/null, no environment, and its
  // own executable. Nothing slow before the exec.
  FakeSyscalls child;
  child.fork_result = 0;
  child.exec_error = ENOENT;
  EXPECT_EQ(MotorGuardian::Start(child, clock, "/opt/hs/bin/hs-motor-guard", setup), nullptr);
  EXPECT_EQ(child.calls, (Calls{"socketpair", "timerfd", "eventfd", "dupfd 4 >=9", "dupfd 8 >=9", "dupfd 7 >=9",
                                "dupfd 5 >=9", "dupfd 6 >=9", "fork", "dup2 100 3", "dup2 101 4", "dup2 102 5",
                                "dup2 103 7", "dup2 104 8", "closefrom 9", "close fd=6", "dupfd 3 >=9", "close fd=105",
                                OpenCall("/dev/null", O_RDWR), "dup2 7 0", "dup2 7 1", "dup2 7 2", "close fd=7",
                                "chdir /", "exec /opt/hs/bin/hs-motor-guard hs-motor-guard port 2000000000",
                                "send fd=3 E 02 @0", "exit 127"}));
}

// A guardian whose end of the socket has closed is exiting, and is waited for so the program
// cannot end first and leave it a zombie; a stopped or hung one would never come, and is not.
TEST(MotorGuardian, AtTheEndTheGuardianIsWaitedForOnlyWhenItIsExiting) {
  struct Case {
    const char* name;
    std::deque<FakeSyscalls::Arrival> after_ready;
    bool lost_first;
    Calls end;
  };
  const Case cases[] = {
      {"stood down", {}, false, {"send fd=3 D 00 @0", "close fd=3", "close fd=5", "close fd=6", "waitpid 100"}},
      {"stopped: no answer", {{60000, 'R'}}, false,
       {"send fd=3 D 00 @0", "close fd=3", "close fd=5", "close fd=6", "waitpid nohang 100"}},
      {"ended by itself", {{0, 0}}, true, {"close fd=3", "close fd=5", "close fd=6", "waitpid 100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianFixture f(c.after_ready);
    if (c.lost_first) {
      EXPECT_EQ(f.guardian->Lost(), "the motor guardian has ended");
    }
    f.sys.TakeCalls();
    f.guardian.reset();
    EXPECT_EQ(f.sys.TakeCalls(), c.end);
  }
}

// Short of descriptors (ulimit -n), the program cannot park the guardian's above their numbers,
// and refuses the start itself, before the spawn and with every descriptor closed; a child
// left no number for the loader says so on its socket, and is not started without it.
TEST(MotorGuardian, AStartShortOfDescriptorsIsRefusedInsteadOfStarting) {
  constexpr char kShort[] = "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)";
  struct Case {
    const char* name;
    int fails_at;
    const char* refusal;  // the program's, or nullptr when the child's reply says it
    const char* reply;
  };
  const Case cases[] = {
      {"parking the socket", 0, kShort, nullptr},
      {"parking the trace", 1, kShort, nullptr},
      {"parking the timer", 2, kShort, nullptr},
      {"parking the count", 3, kShort, nullptr},
      {"the loader's spare", 4, nullptr, "send fd=3 E 18 @0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls sys;
    sys.clock = &clock;
    sys.fork_result = c.refusal ? 100 : 0;
    sys.dupfd_fails_at = c.fails_at;
    GuardianSetup setup;
    setup.trace_fd = sys.Open("/trace", O_WRONLY, 0);
    if (c.refusal) {
      EXPECT_EQ(MessageOf([&] { MotorGuardian::Spawn(sys, clock, "/opt/hs/bin/hs-motor-guard", setup); }), c.refusal);
      sys.Close(setup.trace_fd);
      EXPECT_EQ(sys.OpenFds(), 0u);
      for (const std::string& call : sys.calls) EXPECT_NE(call, "fork");
      continue;
    }
    EXPECT_EQ(MotorGuardian::Start(sys, clock, "/opt/hs/bin/hs-motor-guard", setup), nullptr);
    ASSERT_GE(sys.calls.size(), 2u);
    EXPECT_EQ(sys.calls[sys.calls.size() - 2], c.reply);
    EXPECT_EQ(sys.calls.back(), "exit 127");
    for (const std::string& call : sys.calls) EXPECT_EQ(call.rfind("exec", 0), std::string::npos) << call;
  }
}

// Everything that fails before the guardian's exec is in its socket once the exec has been
// waited for, so it is refused without a wait for the ready word; only a guardian that ends after
// its exec needs one. Not even the exec waited for, what the program finds itself is refused at
// once and the rest when the start is confirmed, with the same message.
TEST(MotorGuardian, AGuardianThatCannotStartRefusesTheBackEnd) {
  struct Case {
    const char* name;
    std::function<void(FakeSyscalls&)> setup;
    const char* error;
    bool seen_without_wait;
    bool in_program;  // found before the child runs
  };
  const Case cases[] = {
      {"no socket", [](FakeSyscalls& s) { s.socketpair_error = EMFILE; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)", true, true},
      {"no descriptors in the child", [](FakeSyscalls& s) { s.socket_in = {{0, 'E', EMFILE}}; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)", true, false},
      {"no timer", [](FakeSyscalls& s) { s.timer_error = EMFILE; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)", true, true},
      {"no timer of this kind", [](FakeSyscalls& s) { s.timer_error = ENOSYS; },
       "hdsweep: cannot start the motor guardian: timerfd: Function not implemented", true, true},
      {"no count of this kind", [](FakeSyscalls& s) { s.counter_error = ENOSYS; },
       "hdsweep: cannot start the motor guardian: eventfd: Function not implemented", true, true},
      {"no fork", [](FakeSyscalls& s) { s.fork_result = -EAGAIN; },
       "hdsweep: cannot start the motor guardian: clone: Resource temporarily unavailable", true, true},
      {"not executable", [](FakeSyscalls& s) { s.execute_error = EACCES; },
       "hdsweep: cannot start the motor guardian: /opt/hs/bin/hs-motor-guard: Permission denied", true, true},
      {"no such program", [](FakeSyscalls& s) { s.socket_in = {{0, 'E', ENOENT}}; },
       "hdsweep: cannot start the motor guardian: /opt/hs/bin/hs-motor-guard: No such file or directory", true, false},
      {"it ends before it is ready", [](FakeSyscalls& s) { s.socket_in = {{10, 0}}; },
       "hdsweep: cannot start the motor guardian: it did not start", false, false},
  };
  for (const Case& c : cases) {
    for (GuardianWait wait : {GuardianWait::kNow, GuardianWait::kNone}) {
      SCOPED_TRACE(std::string(c.name) + (wait == GuardianWait::kNow ? ", waited for" : ", confirmed later"));
      FakeClock clock;
      FakeSyscalls sys;
      sys.clock = &clock;
      sys.existing = {"/opt/hs/bin/hs-motor-guard"};
      c.setup(sys);
      HardwareOptions options;  // the simulation has its guardian too
      bool made = false;
      const std::string error = MessageOf([&] {
        std::unique_ptr<PcHardware> hw = MakeHardware(options, clock, sys, nullptr, wait);
        made = true;
        if (wait == GuardianWait::kNone) hw->ConfirmStarted();
      });
      const bool refused = wait == GuardianWait::kNow || c.seen_without_wait;
      EXPECT_EQ(error, refused ? c.error : "(no error)");
      if (wait == GuardianWait::kNone) {
        EXPECT_EQ(made, !c.in_program);
      }
      EXPECT_EQ(sys.OpenFds(), 0u);
    }
  }
}

// Not waited for at the start, the guardian's ready word is read when it comes: the first arm
// waits for it and then for the arm's own answer, even when the ready word was heard just now.
TEST(MotorGuardian, TheFirstArmWaitsForAGuardianThatIsNotReadyYet) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::deque<Arrival> said;
    Clock::Duration looked_at;  // when Lost() looked before the arm, or 0 for no look
    const char* error;
    Clock::Duration done_at;
  };
  const Case cases[] = {
      {"ready late", {{300, 'R'}, {450, 'a'}}, 0ms, "(no error)", 450ms},
      {"ready word read with the reports", {{20, 'R'}, {40, 'a'}}, 30ms, "(no error)", 40ms},
      {"ended before it was ready", {{300, 0}}, 0ms, "hdsweep: the motor guardian has ended", 300ms},
      {"never ready", {{60000, 'R'}}, 0ms, "hdsweep: the motor guardian does not answer", 5000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls sys;
    sys.clock = &clock;
    sys.socket_in = c.said;
    auto guardian = MotorGuardian::Spawn(sys, clock, "/opt/hs/bin/hs-motor-guard", GuardianSetup{});
    ASSERT_NE(guardian, nullptr);
    guardian->ConfirmStarted();
    EXPECT_EQ(clock.now, Clock::TimePoint{}) << "the start waited";
    if (c.looked_at > 0ms) {
      clock.now = Clock::TimePoint(c.looked_at);
      EXPECT_EQ(guardian->Lost(), "");
    }
    sys.TakeCalls();
    EXPECT_EQ(MessageOf([&] { guardian->Arm(0x1C, clock.now + 2s); }), c.error);
    EXPECT_EQ(clock.now, Clock::TimePoint(c.done_at));
    const Calls sent = sys.TakeCalls();
    const bool arm_sent = !sent.empty() && sent[0].rfind("send fd=3 A", 0) == 0;
    EXPECT_EQ(arm_sent, c.error == std::string("(no error)")) << ::testing::PrintToString(sent);
  }
}

}  // namespace
}  // namespace hs
