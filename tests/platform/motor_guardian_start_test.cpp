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
  // The program keeps its end of the socket and the timer, and has the child reaped as it ends.
  EXPECT_EQ(parent.TakeCalls(), (Calls{"socketpair", "timerfd", "fork", "close fd=4", "reap when ended 100"}));
  guardian.reset();
  EXPECT_EQ(parent.TakeCalls(), (Calls{"send fd=3 D 00 @0", "close fd=3", "close fd=5", "waitpid 100"}));

  // The child, its signals blocked by the spawn until the guardian ignores them itself: its
  // descriptors at their numbers, the terminal swapped for /dev/null, no environment, and its
  // own executable. Nothing slow before the exec, which the program waits for.
  FakeSyscalls child;
  child.fork_result = 0;
  child.exec_error = ENOENT;
  EXPECT_EQ(MotorGuardian::Start(child, clock, "/opt/hs/bin/hs-motor-guard", setup), nullptr);
  EXPECT_EQ(child.calls, (Calls{"socketpair", "timerfd", "fork", "dupfd 4 >=8", "dupfd 8 >=8", "dupfd 7 >=8",
                                "dupfd 5 >=8", "dup2 100 3", "dup2 101 4", "dup2 102 5", "dup2 103 7", "closefrom 8",
                                "close fd=6", "dupfd 3 >=8", "close fd=104", OpenCall("/dev/null", O_RDWR), "dup2 6 0",
                                "dup2 6 1", "dup2 6 2", "close fd=6",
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
      {"stood down", {}, false, {"send fd=3 D 00 @0", "close fd=3", "close fd=5", "waitpid 100"}},
      {"stopped: no answer", {{60000, 'x'}}, false,
       {"send fd=3 D 00 @0", "close fd=3", "close fd=5", "waitpid nohang 100"}},
      {"ended by itself", {{0, 0}}, true, {"close fd=3", "close fd=5", "waitpid 100"}},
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

// Short of descriptors (ulimit -n), the child cannot put its own at their numbers, or leave the
// loader one: it says so on whichever copy of the socket it still has, and is not started
// without what it needs.
TEST(MotorGuardian, AChildShortOfDescriptorsSaysSoInsteadOfStarting) {
  struct Case {
    const char* name;
    int fails_at;
    const char* reply;
  };
  const Case cases[] = {
      {"parking the socket", 0, "send fd=4 E 18 @0"},
      {"parking the trace", 1, "send fd=4 E 18 @0"},
      {"parking the timer", 2, "send fd=4 E 18 @0"},
      {"the loader's spare", 3, "send fd=3 E 18 @0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls child;
    child.fork_result = 0;
    child.dupfd_fails_at = c.fails_at;
    GuardianSetup setup;
    setup.trace_fd = 8;
    EXPECT_EQ(MotorGuardian::Start(child, clock, "/opt/hs/bin/hs-motor-guard", setup), nullptr);
    ASSERT_GE(child.calls.size(), 2u);
    EXPECT_EQ(child.calls[child.calls.size() - 2], c.reply);
    EXPECT_EQ(child.calls.back(), "exit 127");
    for (const std::string& call : child.calls) EXPECT_EQ(call.rfind("exec", 0), std::string::npos) << call;
  }
}

// Everything that fails before the guardian's exec is in its socket when the spawn returns, so
// it is refused without a wait; only a guardian that ends after its exec needs one.
TEST(MotorGuardian, AGuardianThatCannotStartRefusesTheBackEnd) {
  struct Case {
    const char* name;
    std::function<void(FakeSyscalls&)> setup;
    const char* error;
    bool seen_without_wait;
  };
  const Case cases[] = {
      {"no socket", [](FakeSyscalls& s) { s.socketpair_error = EMFILE; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)", true},
      {"no descriptors in the child", [](FakeSyscalls& s) { s.socket_in = {{0, 'E', EMFILE}}; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)", true},
      {"no timer", [](FakeSyscalls& s) { s.timer_error = EMFILE; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)", true},
      {"no timer of this kind", [](FakeSyscalls& s) { s.timer_error = ENOSYS; },
       "hdsweep: cannot start the motor guardian: timerfd: Function not implemented", true},
      {"no fork", [](FakeSyscalls& s) { s.fork_result = -EAGAIN; },
       "hdsweep: cannot start the motor guardian: clone: Resource temporarily unavailable", true},
      {"no such program", [](FakeSyscalls& s) { s.socket_in = {{0, 'E', ENOENT}}; },
       "hdsweep: cannot start the motor guardian: /opt/hs/bin/hs-motor-guard: No such file or directory", true},
      {"it ends before it is ready", [](FakeSyscalls& s) { s.socket_in = {{10, 0}}; },
       "hdsweep: cannot start the motor guardian: it did not start", false},
  };
  for (const Case& c : cases) {
    for (GuardianWait wait : {GuardianWait::kNow, GuardianWait::kLater}) {
      SCOPED_TRACE(std::string(c.name) + (wait == GuardianWait::kNow ? ", waited for" : ", not waited for"));
      FakeClock clock;
      FakeSyscalls sys;
      sys.clock = &clock;
      sys.existing = {"/opt/hs/bin/hs-motor-guard"};
      c.setup(sys);
      HardwareOptions options;  // the simulation has its guardian too
      const bool refused = wait == GuardianWait::kNow || c.seen_without_wait;
      EXPECT_EQ(MessageOf([&] { MakeHardware(options, clock, sys, nullptr, wait); }), refused ? c.error : "(no error)");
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
