// The motor guardian through the Syscalls double: its own side of the socket on a fake clock,
// its start as a program of its own, the program's side of the talk, and a back end that leaves
// the step's end to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fd.h>
#include <poll.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hardware/motor_guardian.h"
#include "platform/hardware/pc_hardware.h"
#include "support/error_of.h"
#include "support/fake_syscalls.h"
#include "support/memory_trace_sink.h"
#include "testing/fake_clock.h"

namespace hs {
namespace {

using support::FakeSyscalls;
using support::MessageOf;
using support::OpenCall;
using support::OutB;
using support::PWriteCall;
using support::RawCmd;
using Calls = std::vector<std::string>;

// ---- the motor guardian's side ----

using Arrival = FakeSyscalls::Arrival;

MotorLine DriverLine() {
  MotorLine line;
  line.kind = MotorLine::Kind::kDriver;
  line.fd = {5, 6};
  return line;
}

TEST(GuardMotors, SwitchesTheMotorOffAtTheExpiryOrAtOnceWhenTheProgramGoes) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    MotorLine line;
    Calls writes;  // what reaches the register, and what the guardian says, in order
    Calls trace;   // each line carries the moment of its write
  };
  MotorLine outb;
  outb.kind = MotorLine::Kind::kOutByte;
  MotorLine dev_port;
  dev_port.kind = MotorLine::Kind::kPortFile;
  dev_port.fd = {5, -1};
  const Case cases[] = {
      {"the program stops mid-step: off at the expiry, whenever it resumes",
       {{0, 'A', 0x1C, 989}, {60000, 0}}, outb,
       {"send fd=3 R 00 @0", "send fd=3 a 00 @0", OutB(0x0C), "send fd=3 x 00 @0"},
       {"0.989000 motor-off 03F2 0C"}},
      {"two steps: each expiry before the next arm is answered",
       {{0, 'A', 0x2D, 989}, {1000, 'A', 0x2D, 1990}, {3000, 'D'}}, dev_port,
       {"send fd=3 R 00 @0", "send fd=3 a 00 @0", PWriteCall(5, 0x0C, 0x3F2), "send fd=3 x 00 @0",
        "send fd=3 a 00 @0", PWriteCall(5, 0x0C, 0x3F2), "send fd=3 x 00 @0"},
       {"0.989000 motor-off 03F2 0C", "1.990000 motor-off 03F2 0C"}},
      {"killed mid-step: off at once, not at the expiry",
       {{0, 'A', 0x1C, 989}, {300, 0}}, outb,
       {"send fd=3 R 00 @0", "send fd=3 a 00 @0", OutB(0x0C)},
       {"0.300000 motor-off 03F2 0C"}},
      {"switched off by the program: nothing more to do",
       {{0, 'A', 0x1C, 989}, {500, 'O'}, {5000, 0}}, outb,
       {"send fd=3 R 00 @0", "send fd=3 a 00 @0"}, {}},
      {"stood down: leaves without a write", {{0, 'D'}}, outb, {"send fd=3 R 00 @0"}, {}},
      {"the driver is asked to stop only the armed drive, quietly",
       {{0, 'A', 0x2D, 989}, {2000, 0}}, DriverLine(),
       {"send fd=3 R 00 @0", "send fd=3 a 00 @0", RawCmd(6, FD_RAW_NO_MOTOR_AFTER), "send fd=3 x 00 @0"},
       {"0.989000 motor-off 03F2 0C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls sys;
    sys.clock = &clock;
    sys.socket_in = c.arrivals;
    GuardianSetup setup;
    setup.line = c.line;
    setup.trace_fd = 4;
    GuardMotors(sys, clock, 3, setup);
    Calls writes;
    for (const auto& call : sys.calls) {
      if (call.rfind("write fd=4", 0) != 0 && call != "close fd=4") writes.push_back(call);
    }
    EXPECT_EQ(writes, c.writes);
    Calls trace;
    std::string text = sys.written[4];
    for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) trace.push_back(text.substr(0, at));
    EXPECT_EQ(trace, c.trace);
  }
}

// ---- the guardian as the program sees it ----

struct GuardianFixture {
  FakeClock clock;
  FakeSyscalls sys;
  std::unique_ptr<MotorGuardian> guardian;

  explicit GuardianFixture(std::deque<Arrival> after_ready) {
    sys.clock = &clock;
    sys.socket_in = {{0, 'R'}};
    for (const Arrival& a : after_ready) sys.socket_in.push_back(a);
    guardian = MotorGuardian::Start(sys, clock, "/opt/hs/bin/hs-motor-guard", GuardianSetup{});
    sys.TakeCalls();
  }
};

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
  // The program keeps its end of the socket only, and has the child reaped as it ends.
  EXPECT_EQ(parent.TakeCalls(), (Calls{"socketpair", "fork", "close fd=4", "reap when ended 100"}));
  guardian.reset();
  EXPECT_EQ(parent.TakeCalls(), (Calls{"send fd=3 D 00 @0", "close fd=3", "waitpid 100"}));

  // The child: out of the session and deaf first; then its descriptors at their numbers, the
  // terminal swapped for /dev/null, no environment, and its own executable.
  FakeSyscalls child;
  child.fork_result = 0;
  child.exec_error = ENOENT;
  EXPECT_EQ(MotorGuardian::Start(child, clock, "/opt/hs/bin/hs-motor-guard", setup), nullptr);
  EXPECT_EQ(child.calls, (Calls{"socketpair", "fork", "detach", "dupfd 4 >=7", "dupfd 8 >=7", "dupfd 7 >=7",
                                "dup2 100 3", "dup2 101 4", "dup2 102 5", "closefrom 7", "close fd=6",
                                "dupfd 3 >=7", "close fd=103", OpenCall("/dev/null", O_RDWR), "dup2 5 0", "dup2 5 1", "dup2 5 2", "close fd=5",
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
      {"stood down", {}, false, {"send fd=3 D 00 @0", "close fd=3", "waitpid 100"}},
      {"stopped: no answer", {{60000, 'x'}}, false, {"send fd=3 D 00 @0", "close fd=3", "waitpid nohang 100"}},
      {"ended by itself", {{0, 0}}, true, {"close fd=3", "waitpid 100"}},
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
      {"the loader's spare", 2, "send fd=3 E 18 @0"},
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

TEST(MotorGuardian, AGuardianThatCannotStartRefusesTheBackEnd) {
  struct Case {
    const char* name;
    std::function<void(FakeSyscalls&)> setup;
    const char* error;
  };
  const Case cases[] = {
      {"no socket", [](FakeSyscalls& s) { s.socketpair_error = EMFILE; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)"},
      {"no descriptors in the child", [](FakeSyscalls& s) { s.socket_in = {{0, 'E', EMFILE}}; },
       "hdsweep: cannot start the motor guardian: too many open files (is the limit, ulimit -n, too low?)"},
      {"no fork", [](FakeSyscalls& s) { s.fork_result = -EAGAIN; },
       "hdsweep: cannot start the motor guardian: fork: Resource temporarily unavailable"},
      {"no such program", [](FakeSyscalls& s) { s.socket_in = {{0, 'E', ENOENT}}; },
       "hdsweep: cannot start the motor guardian: /opt/hs/bin/hs-motor-guard: No such file or directory"},
      {"it ends before it is ready", [](FakeSyscalls& s) { s.socket_in = {{10, 0}}; },
       "hdsweep: cannot start the motor guardian: it did not start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls sys;
    sys.clock = &clock;
    sys.existing = {"/opt/hs/bin/hs-motor-guard"};
    c.setup(sys);
    HardwareOptions options;  // the simulation has its guardian too
    EXPECT_EQ(MessageOf([&] { MakeHardware(options, clock, sys); }), c.error);
    EXPECT_EQ(sys.OpenFds(), 0u);
  }
}

TEST(MotorGuardian, ArmingWaitsForTheAnswerAndAGoneGuardianIsAFault) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    const char* error;  // of Arm; empty: armed
  };
  const Case cases[] = {
      {"answers", {{5, 'a'}, {60000, 0}}, ""},
      {"ended", {{5, 0}}, "hdsweep: the motor guardian has ended"},
      {"stopped or hung: no answer within a second", {{5000, 'a'}}, "hdsweep: the motor guardian does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianFixture f(c.arrivals);
    EXPECT_EQ(MessageOf([&] { f.guardian->Arm(0x1C, Clock::TimePoint(std::chrono::milliseconds(989))); }),
              *c.error ? c.error : "(no error)");
    EXPECT_EQ(f.sys.calls.front(), "send fd=3 A 1C @989");
    EXPECT_EQ(f.guardian->Lost().empty(), *c.error == 0);
  }
}

// An arm right after the guardian's last word is not waited for: the word shows it answers, and
// the arm's answer is read with the step's report, which must bring it. After a pause (a stop
// between steps, a new run) the arm waits for its answer again.
TEST(MotorGuardian, AnArmRightAfterAReportIsAnsweredWithTheNextReport) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds pause;                   // between the first step's report and the second arm
    std::deque<Arrival> after_report;     // what the guardian says after its first report
    std::int64_t arm_returns_at_ms;
    bool second_report;                   // whether the second step's report is confirmed
  };
  const Case cases[] = {
      {"at once: not waited for", milliseconds(2), {{1500, 'a'}, {1980, 'x'}}, 991, true},
      {"its answer never comes", milliseconds(2), {{1980, 'x'}}, 991, false},
      {"after a pause: waited for", milliseconds(100), {{1500, 'a'}, {1980, 'x'}}, 1500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<Arrival> arrivals = {{5, 'a'}, {989, 'x'}};
    for (const Arrival& a : c.after_report) arrivals.push_back(a);
    arrivals.push_back({60000, 0});
    GuardianFixture f(arrivals);
    f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(989)));
    f.clock.now = Clock::TimePoint(milliseconds(989));
    ASSERT_TRUE(f.guardian->ConfirmExpired());
    f.clock.now += c.pause;
    f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(1980)));
    EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(c.arm_returns_at_ms)));
    f.clock.now = Clock::TimePoint(milliseconds(1980));
    EXPECT_EQ(f.guardian->ConfirmExpired(), c.second_report);
    EXPECT_EQ(f.guardian->Lost(), c.second_report ? "" : "the motor guardian does not answer");
  }
}

// What has come by the time the program looks is read in one go; each message still counts in
// its turn, an end only after the messages before it, and what follows the one looked for is
// kept for the next look.
TEST(MotorGuardian, MessagesReadTogetherEachCountInTheirTurn) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    bool confirmed;
    const char* lost;
  };
  const Case cases[] = {
      {"the answer, the report and the end at once", {{5, 'a'}, {5, 'x'}, {5, 0}}, true,
       "the motor guardian has ended"},
      {"the report and the end at once", {{5, 'a'}, {989, 'x'}, {989, 0}}, true, "the motor guardian has ended"},
      {"the end instead of the report", {{5, 'a'}, {989, 0}}, false, "the motor guardian has ended"},
      {"more than one read's worth before the report",
       {{5, 'a'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'x'}, {60000, 0}}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianFixture f(c.arrivals);
    f.guardian->Arm(0x1C, Clock::TimePoint(std::chrono::milliseconds(989)));
    EXPECT_EQ(f.clock.now, Clock::TimePoint(std::chrono::milliseconds(5)));
    f.clock.now = Clock::TimePoint(std::chrono::milliseconds(989));
    EXPECT_EQ(f.guardian->ConfirmExpired(), c.confirmed);
    EXPECT_EQ(f.guardian->Lost(), c.lost);
  }
}

// ---- the back end with its guardian ----

struct GuardedSim {
  FakeClock clock;
  FakeSyscalls sys;
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  explicit GuardedSim(std::deque<Arrival> arrivals) {
    sys.clock = &clock;
    sys.socket_in = {{0, 'R'}};
    for (const Arrival& a : arrivals) sys.socket_in.push_back(a);
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    hw = MakeSimulatedHardware(clock, 0x41, std::move(sink));
    hw->AttachGuardian(MotorGuardian::Start(sys, clock, "/g", GuardianSetup{}));
    sys.TakeCalls();
    hw->WriteMemory(pc::kMotorCountdownAddress, 18);
    hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  }
};

TEST(GuardedHardware, TheGuardianEndsTheStepAndTheProgramOnlyWhenTheGuardianDoesNot) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;  // after the arm's answer
    const char* last_line;         // of the program's trace
    const char* fault;
  };
  const Case cases[] = {
      // The guardian's own line goes to the trace file; the program adds none.
      {"the guardian reports the motor-off", {{990, 'x'}, {9000, 0}}, "0.000000 write-port 03F2 1C", ""},
      {"it has ended: the program switches off at once", {{400, 0}}, "0.400000 motor-off 03F2 0C",
       "the motor guardian has ended"},
      // The program looks for the report 3 ms after the expiry, and gives it 250 ms more.
      {"it says nothing: the program switches off after a short grace", {{9000, 'x'}}, "1.242000 motor-off 03F2 0C",
       "the motor guardian did not switch the motor off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<Arrival> arrivals = {{0, 'a'}};
    for (const Arrival& a : c.arrivals) arrivals.push_back(a);
    GuardedSim f(arrivals);
    EXPECT_EQ(f.sys.TakeCalls(), (Calls{"send fd=3 A 1C @988"}));
    // The run's wait: until the fault, or the expiry.
    std::string fault = f.hw->Fault();
    while (fault.empty() && f.hw->ReadMemory(pc::kMotorCountdownAddress) != 0) {
      f.sys.PollOne(3, POLLIN, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*f.hw->CountdownExpiry() - f.clock.now).count()));
      fault = f.hw->Fault();
    }
    if (fault.empty()) fault = f.hw->Fault();
    EXPECT_FALSE(f.hw->MotorOn());
    EXPECT_EQ(f.trace->lines.back(), c.last_line);
    EXPECT_EQ(fault, c.fault);
  }
}

TEST(GuardedHardware, AfterTheGuardiansMotorOffTheWayOutLeavesTheDriveAlone) {
  // Asked to stop a drive that has stopped, the floppy driver would start its motor first.
  FakeClock clock;
  FakeSyscalls sys;
  sys.clock = &clock;
  sys.existing = {"/dev/fd0"};
  sys.socket_in = {{0, 'R'}, {0, 'a'}, {989, 'x'}, {60000, 0}};
  std::unique_ptr<EmulatedBiosHardware> hw = OpenFloppyDriverHardware(clock, sys, nullptr);
  hw->AttachGuardian(MotorGuardian::Start(sys, clock, "/g", GuardianSetup{hw->Line(), -1, hw->Origin()}));
  hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  sys.PollOne(3, POLLIN, 989);
  EXPECT_EQ(hw->ReadMemory(pc::kMotorCountdownAddress), 0);
  sys.TakeCalls();
  hw->AllMotorsOff();
  hw.reset();
  for (const std::string& call : sys.calls) EXPECT_EQ(call.find("FDRAWCMD"), std::string::npos) << call;
}

}  // namespace
}  // namespace hs
