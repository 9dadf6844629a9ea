// The motor guardian's own side of the socket, on a fake clock: when it switches the motor off.
#include <gtest/gtest.h>
#include <linux/fd.h>

#include <deque>
#include <string>

#include "guardian_fixture.h"

namespace hs {
namespace {

using namespace guardian_test;
using support::OutB;
using support::PWriteCall;
using support::RawCmd;

// Two descriptors, one for each drive: the case that uses this line arms 0x2D, whose low two bits
// select the second drive, and it expects the raw command on fd 6 and nothing on fd 5.
MotorLine DriverLine() {
  MotorLine line;
  line.kind = MotorLine::Kind::kDriver;
  line.fd = {5, 6};
  return line;
}

// Each case plays a timed list of arrivals into GuardMotors and compares two results: the calls in
// their order, and the trace lines with their times. A register write does not show its moment
// among the calls, so the trace has to supply it.
TEST(GuardMotors, SwitchesTheMotorOffAtTheExpiryOrAtOnceWhenTheProgramGoes) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    MotorLine line;
    Calls writes;  // what reaches the register, and what the guardian says and counts, in order
    Calls trace;   // each line carries the moment of its write
  };
  MotorLine outb;
  outb.kind = MotorLine::Kind::kOutByte;
  MotorLine dev_port;
  dev_port.kind = MotorLine::Kind::kPortFile;
  dev_port.fd = {5, -1};
  constexpr char kSetsTimer = FakeSyscalls::kSetsTimer;
  // Arrival times are milliseconds on the fake clock. {0, 'A', 0x1C, 989} arms at 0 with the
  // expiry at 989, and a 0 in the letter's place ends the socket. A motor-off at the expiry adds 1
  // on fd 8, one caused by the socket's end does not: killed at 300, the guardian writes 0x0C at
  // 0.300000 and counts nothing.
  const Case cases[] = {
      {"the program stops mid-step: off at the expiry, whenever it resumes",
       {{0, 'A', 0x1C, 989}, {60000, 0}}, outb,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", OutB(0x0C), "count fd=8 +1"},
       {"0.989000 motor-off 03F2 0C"}},
      {"two steps, each arm a message: each expiry before the next arm is answered, the answer "
       "with the motor-offs counted so far",
       {{0, 'A', 0x2D, 989}, {1000, 'A', 0x2D, 1990}, {3000, 'D'}}, dev_port,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", PWriteCall(5, 0x0C, 0x3F2),
        "count fd=8 +1", "settimer fd=7 @1990", "send fd=3 a 00 @0 offs=1", PWriteCall(5, 0x0C, 0x3F2),
        "count fd=8 +1"},
       {"0.989000 motor-off 03F2 0C", "1.990000 motor-off 03F2 0C"}},
      {"the second step armed by the timer alone: it expires all the same",
       {{0, 'A', 0x2D, 989}, {990, kSetsTimer, 0, 1990}, {3000, 'D'}}, dev_port,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", PWriteCall(5, 0x0C, 0x3F2),
        "count fd=8 +1", PWriteCall(5, 0x0C, 0x3F2), "count fd=8 +1"},
       {"0.989000 motor-off 03F2 0C", "1.990000 motor-off 03F2 0C"}},
      {"killed mid-step: off at once, not at the expiry",
       {{0, 'A', 0x1C, 989}, {300, 0}}, outb,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", OutB(0x0C)},
       {"0.300000 motor-off 03F2 0C"}},
      {"killed mid-step armed by the timer alone: off at once",
       {{0, 'A', 0x1C, 989}, {990, kSetsTimer, 0, 1990}, {1300, 0}}, outb,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", OutB(0x0C), "count fd=8 +1", OutB(0x0C)},
       {"0.989000 motor-off 03F2 0C", "1.300000 motor-off 03F2 0C"}},
      {"gone at the expiry's moment: off once",
       {{0, 'A', 0x1C, 989}, {989, 0}}, outb,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", OutB(0x0C), "count fd=8 +1"},
       {"0.989000 motor-off 03F2 0C"}},
      {"switched off by the program, which cleared the timer: nothing more to do",
       {{0, 'A', 0x1C, 989}, {500, kSetsTimer, 0, 0}, {5000, 0}}, outb,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0"}, {}},
      {"a count moved mid-step: off at the new expiry only",
       {{0, 'A', 0x1C, 989}, {500, kSetsTimer, 0, 1500}, {5000, 'D'}}, outb,
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", OutB(0x0C), "count fd=8 +1"},
       {"1.500000 motor-off 03F2 0C"}},
      {"stood down: leaves without a write", {{0, 'D'}}, outb, {"send fd=3 R 00 @0"}, {}},
      {"the driver is asked to stop only the armed drive, quietly",
       {{0, 'A', 0x2D, 989}, {2000, 0}}, DriverLine(),
       {"send fd=3 R 00 @0", "settimer fd=7 @989", "send fd=3 a 00 @0", RawCmd(6, FD_RAW_NO_MOTOR_AFTER),
        "count fd=8 +1"},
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
    setup.timer_fd = 7;
    setup.off_count_fd = 8;
    // Every arrival list finishes with the socket's end or a 'D', the two events this call returns
    // on here. The 3 is the socket, the fd in the expected sends.
    GuardMotors(sys, clock, 3, setup);
    Calls writes;
    // Writes to the trace on fd 4 are left out because they are compared as text further down.
    // Sends, timer settings, register writes and counts keep their order among themselves.
    for (const auto& call : sys.calls) {
      if (call.rfind("write fd=4", 0) != 0 && call != "close fd=4") writes.push_back(call);
    }
    EXPECT_EQ(writes, c.writes);
    Calls trace;
    std::string text = sys.written[4];
    // Takes one line per turn and erases it together with its newline. Text after the last newline
    // is not collected, so a trace line counts only once it is ended.
    for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) trace.push_back(text.substr(0, at));
    EXPECT_EQ(trace, c.trace);
  }
}

// Without its timer it could keep no expiry, and without its count tell none: it does not say
// it is ready, so the program is told it did not start instead of counting on it.
TEST(GuardMotors, WithoutItsTimerOrItsCountItNeverSaysItIsReady) {
  // A descriptor of -1 stands for the one the guardian has to do without. The other keeps a real
  // number, so each lack is tested alone.
  struct Case {
    const char* name;
    int timer_fd, off_count_fd;
  };
  for (const Case& c : {Case{"no timer", -1, 8}, Case{"no count", 7, -1}}) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls sys;
    sys.clock = &clock;
    // An arm is already waiting, so a guardian that carried on regardless would show up with sends
    // or a motor-off in the calls.
    sys.socket_in = {{0, 'A', 0x1C, 989}, {60000, 0}};
    GuardianSetup setup;
    setup.line.kind = MotorLine::Kind::kOutByte;
    setup.timer_fd = c.timer_fd;
    setup.off_count_fd = c.off_count_fd;
    GuardMotors(sys, clock, 3, setup);
    // Empty means that not even the 'R' was sent, which is the first call in every case of the
    // test above.
    EXPECT_EQ(sys.calls, Calls{});
  }
}

}  // namespace
}  // namespace hs
