/*
 * Runs the emulated BIOS countdown and its back ends on a fake clock, mostly over a Syscalls
 * double, and compares the calls made and the trace lines written. A step writes a count to
 * memory, then a motor value to the port. Without a guardian nothing happens between calls: the
 * next call on the hardware applies what the clock has passed, so a motor-off can come later than
 * its tick. Fixtures keep a bare pointer to a trace sink that the hardware owns.
 * EmergencyMotorsOff takes no object and acts on process-wide state, so hardware and sinks must be
 * destroyed before they stop counting for it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system/linux_syscalls.h"
#include "platform/hardware/pc_hardware.h"
#include "testing/fake_clock.h"
#include "support/memory_trace_sink.h"
#include "support/fake_syscalls.h"
#include "support/error_of.h"

namespace hs {
namespace {

using support::MessageOf;

using std::chrono::nanoseconds;

// Tick k falls at floor(k * 65536e9 / 1193182) ns after the origin.
constexpr std::int64_t kTick1 = 54925401;
constexpr std::int64_t kTick5 = 274627005;
constexpr std::int64_t kTick6 = 329552406;
constexpr std::int64_t kTick10 = 549254011;
constexpr std::int64_t kTick17 = 933731819;
// The product is rounded down, not the period, so ticks are not multiples of kTick1: 18 * 54925401
// is 988657218, two less than this value. Work out a new constant from the formula.
constexpr std::int64_t kTick18 = 988657220;
constexpr std::int64_t kTick23 = 1263284226;
constexpr std::int64_t kTick24 = 1318209627;
constexpr std::int64_t kTick28 = 1537911232;

constexpr int kSpin = FD_RAW_SPIN;
// A spun motor is stopped without NO_MOTOR, which would log two kernel lines per step; the
// emergency path, not knowing which motors run, keeps it so as not to start a stopped one.
constexpr int kStop = FD_RAW_NO_MOTOR_AFTER;
constexpr int kEmergencyStop = FD_RAW_NO_MOTOR | FD_RAW_NO_MOTOR_AFTER;

using support::FakeSyscalls;
using support::OpenCall;
using support::OutB;
using support::ProbeCall;
using support::RawCmd;

// Counts from the clock's zero. It agrees with a trace time only where the hardware was made at
// zero, because traces count from construction.
Clock::TimePoint At(std::int64_t ns) { return Clock::TimePoint(nanoseconds(ns)); }

// The program's motor loop for one second. Returns the number of waits.
int RunStep(PcHardware& hw, FakeClock& clock, std::uint8_t dor) {
  Clock::TimePoint start = clock.Now();
  // The count goes in before the motor starts, so a running motor has something to end it. The
  // trace lines of a step follow the same order.
  hw.WriteMemory(pc::kMotorCountdownAddress, 18);
  hw.WritePort(pc::kDigitalOutputPort, dor);
  int waits = 0;
  // The two-second limit ends the loop if the count does not reach zero; a normal step takes at
  // most 18 ticks, about 0.989 s.
  while (hw.ReadMemory(pc::kMotorCountdownAddress) != 0 && clock.Now() - start <= std::chrono::seconds(2)) {
    hw.WaitForTick();
    ++waits;
  }
  return waits;
}


struct SimFixture {
  FakeClock clock;
  // Points into the sink that hw owns, so it is valid only while hw lives.
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  explicit SimFixture(std::int64_t origin_ns = 0, std::uint8_t equipment = 0x41) {
    // Set before the hardware is made, since construction fixes the origin of both the ticks and
    // the trace times.
    clock.now = At(origin_ns);
    auto sink = std::make_unique<MemoryTraceSink>();
    // Taken before the move, after which the local pointer is empty.
    trace = sink.get();
    hw = MakeSimulatedHardware(clock, equipment, std::move(sink));
  }
};

// ---- countdown ----

TEST(Countdown, DecrementsOnTheTicksAfterTheWriteAndEveryReadSeesIt) {
  // Ticks stay tied to the moment the hardware was made, and the write falls somewhere between two
  // of them. Written exactly on tick 5, 18 becomes 17 at tick 6 and 0 at tick 23, which is 5 + 18.
  struct Probe {
    std::int64_t at;
    int value;
  };
  struct Case {
    const char* name;
    std::int64_t write_at;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"at the origin", 0, {{kTick1 - 1, 18}, {kTick1, 17}, {kTick17, 1}, {kTick18 - 1, 1}, {kTick18, 0}, {5000000000, 0}}},
      // A write on a tick does not count that tick.
      {"exactly on tick 5", kTick5, {{kTick5, 18}, {kTick6 - 1, 18}, {kTick6, 17}, {kTick23 - 1, 1}, {kTick23, 0}}},
      // The first decrement comes 1 ns after the write.
      {"just before tick 6", kTick6 - 1, {{kTick6 - 1, 18}, {kTick6, 17}, {kTick23 - 1, 1}, {kTick23, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimFixture f;
    f.clock.now = At(c.write_at);
    f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
    // Probes are listed in time order, because the clock is set straight to each one. The probe at
    // 5 s checks that a finished count stays at 0 instead of wrapping round.
    for (const Probe& p : c.probes) {
      f.clock.now = At(p.at);
      EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), p.value) << "at " << p.at << " ns";
    }
  }
}

// Written at kTick5 + 1 the step lasts 988657220 ns, written at kTick6 - 1 it lasts 933731821 ns,
// yet both end on tick 23. The program waits 18 times in each case; only the length of the first
// wait differs.
TEST(Countdown, StepLastsBetweenSeventeenAndEighteenTicksDependingOnPhase) {
  struct Case {
    const char* name;
    std::int64_t write_at;
    std::int64_t ends_at;
  };
  const Case cases[] = {
      {"on a tick: 18 full periods", 0, kTick18},
      {"just after a tick: nearly 18", kTick5 + 1, kTick23},
      {"just before a tick: just over 17", kTick6 - 1, kTick23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimFixture f;
    f.clock.now = At(c.write_at);
    EXPECT_EQ(RunStep(*f.hw, f.clock, 0x1C), 18);
    EXPECT_EQ(f.clock.Now(), At(c.ends_at));
    EXPECT_FALSE(f.hw->MotorOn());
    // The count, the port write and the motor-off.
    ASSERT_EQ(f.trace->lines.size(), 3u);
    char expected[64];
    // Builds the time as the trace prints it: whole seconds, then microseconds cut off, not
    // rounded. kTick23, 1263284226 ns, gives 1.263284.
    std::snprintf(expected, sizeof expected, "%lld.%06lld motor-off 03F2 0C", static_cast<long long>(c.ends_at / 1000000000),
                  static_cast<long long>(c.ends_at % 1000000000 / 1000));
    EXPECT_EQ(f.trace->lines[2], expected);
  }
}

TEST(Countdown, RewriteRestartsTheCountAndZeroNeverSwitchesOff) {
  SimFixture f;
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  f.clock.now = At(kTick10);
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  f.clock.now = At(kTick18);  // the first count would have expired here
  // Eight ticks have passed since the rewrite at tick 10, so 18 - 8 = 10 are left and the motor
  // must still be on.
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 10);
  EXPECT_TRUE(f.hw->MotorOn());
  f.clock.now = At(kTick28);
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 0);
  EXPECT_FALSE(f.hw->MotorOn());

  // Writing 0 leaves nothing for the timer to count down, so a running motor keeps running.
  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 0);
  f.clock.Advance(std::chrono::seconds(10));
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 0);
  EXPECT_EQ(f.hw->Dor(), 0x2D);
  // Each comparison adds 0 or 1. One motor-off in all means that the first count left no expiry
  // behind and that the written 0 caused none.
  int motor_offs = 0;
  for (const auto& line : f.trace->lines) motor_offs += line.find("motor-off") != std::string::npos;
  EXPECT_EQ(motor_offs, 1);
}

TEST(Countdown, WaitForTickSleepsToTheNextTickOnly) {
  SimFixture f;
  // Standing exactly on a tick, the wait must go on to the next one and not return at once.
  f.clock.now = At(kTick5);
  f.hw->WaitForTick();
  EXPECT_EQ(f.clock.Now(), At(kTick6));
  f.clock.now = At(kTick6 + 1);
  f.hw->WaitForTick();
  // The extra 1 makes up for rounding: tick 7 is at 384477808 ns, while the rounded kTick6 and
  // kTick1 add up to 384477807.
  EXPECT_EQ(f.clock.Now(), At(kTick6 + kTick1 + 1));  // tick 7
}

// ---- simulated back end and trace format ----

TEST(SimulatedHardware, TraceLinesAreExactAndALateMotorOffCarriesTheTimeOfItsWrite) {
  // Trace times count from construction, not from the clock's own zero.
  const std::int64_t origin = 7250000000;
  SimFixture f(origin);
  f.clock.now = At(origin + 512300000);
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  f.clock.now = At(origin + 512345000);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  EXPECT_TRUE(f.hw->MotorOn());
  // The write at 0.5123 s came after tick 9, so the count ran out at tick 9 + 18 = 27. Moving the
  // clock alone applies nothing; the read below does.
  f.clock.now = At(origin + 3000000000);
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 0);
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 0);  // reads are not traced
  // Zero came at tick 27, 1.482985831 s; without a guardian the motor went off only when the
  // program looked again, and the trace says so.
  const std::vector<std::string> expected = {
      "0.512300 write-mem 00440 12",
      "0.512345 write-port 03F2 2D",
      "3.000000 motor-off 03F2 0C",
  };
  EXPECT_EQ(f.trace->lines, expected);
  EXPECT_EQ(f.hw->Dor(), pc::kMotorsOff);
}

TEST(SimulatedHardware, AllMotorsOffIsTracedOnlyWhenAMotorWasOnAndCancelsTheExpiry) {
  SimFixture f;
  // No motor is on yet, so there is nothing to trace.
  f.hw->AllMotorsOff();
  EXPECT_TRUE(f.trace->lines.empty());

  f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  f.clock.now = At(500000000);
  f.hw->AllMotorsOff();
  f.hw->AllMotorsOff();
  EXPECT_FALSE(f.hw->MotorOn());
  // Tick 24 lies well past the old expiry at tick 18. A count that was not cancelled would add a
  // second motor-off at the read below.
  f.clock.now = At(kTick24);
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 0);
  const std::vector<std::string> expected = {
      "0.000000 write-mem 00440 12",
      "0.000000 write-port 03F2 1C",
      "0.500000 motor-off 03F2 0C",
  };
  EXPECT_EQ(f.trace->lines, expected);
}

TEST(SimulatedHardware, EquipmentComesFromTheOptionsAndOtherAddressesAreRefused) {
  SimFixture f(0, 0x01);
  EXPECT_EQ(f.hw->ReadEquipmentByte(), 0x01);
  EXPECT_EQ(f.hw->ReadMemory(pc::kEquipmentAddress), 0x01);
  // Only the motor register can be written among ports and only the countdown among memory
  // addresses here. A refused access throws before it is traced, as the empty trace at the end
  // shows.
  EXPECT_THROW(f.hw->WritePort(0x3F0, 0x1C), std::out_of_range);
  EXPECT_THROW(f.hw->WriteMemory(pc::kEquipmentAddress, 0x41), std::out_of_range);
  EXPECT_THROW(f.hw->ReadMemory(0x43F), std::out_of_range);
  EXPECT_TRUE(f.trace->lines.empty());
}

// ---- environment ----

TEST(ParseHardwareEnv, ReadsBackEndEquipmentAndTrace) {
  // A null pointer stands for an unset variable, which gives the same defaults as an empty one.
  // Where error is not empty, the backend and equipment columns are not compared.
  struct Case {
    const char* hardware;
    const char* equipment;
    const char* trace;
    HardwareBackend backend;
    int equipment_byte;
    const char* error;  // empty: no error
  };
  using B = HardwareBackend;
  // Leading zeros do not make a number octal: "0065" is 65, not 53. Hex needs 0x or 0X with at
  // least one digit after it, and a sign, a blank or a trailing letter is refused.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, B::kSimulated, 0x41, ""},
      {"", "", "", B::kSimulated, 0x41, ""},
      {"simulated", "0", nullptr, B::kSimulated, 0, ""},
      {"floppy-driver", "255", "/tmp/t", B::kFloppyDriver, 255, ""},
      {"ports", "0x41", nullptr, B::kPorts, 0x41, ""},
      {nullptr, "0XfF", nullptr, B::kSimulated, 0xFF, ""},
      {nullptr, "0065", nullptr, B::kSimulated, 65, ""},
      {"Simulated", nullptr, nullptr, B::kSimulated, 0,
       "hdsweep: HDSWEEP_HARDWARE=Simulated is not one of simulated, floppy-driver, ports"},
      {"floppy", nullptr, nullptr, B::kSimulated, 0,
       "hdsweep: HDSWEEP_HARDWARE=floppy is not one of simulated, floppy-driver, ports"},
      {nullptr, "256", nullptr, B::kSimulated, 0,
       "hdsweep: HDSWEEP_EQUIPMENT=256 is not a number from 0 to 255 (decimal, or hex with 0x)"},
      {nullptr, "0x100", nullptr, B::kSimulated, 0, "HDSWEEP_EQUIPMENT=0x100 is not"},
      {nullptr, "-1", nullptr, B::kSimulated, 0, "HDSWEEP_EQUIPMENT=-1 is not"},
      {nullptr, "0x", nullptr, B::kSimulated, 0, "HDSWEEP_EQUIPMENT=0x is not"},
      {nullptr, "41h", nullptr, B::kSimulated, 0, "HDSWEEP_EQUIPMENT=41h is not"},
      {nullptr, " 65", nullptr, B::kSimulated, 0, "HDSWEEP_EQUIPMENT= 65 is not"},
      {nullptr, "99999999999999999999", nullptr, B::kSimulated, 0, "is not a number"},
      // A bad equipment value is reported even where only the simulation would use it.
      {"ports", "two", nullptr, B::kPorts, 0, "HDSWEEP_EQUIPMENT=two is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hardware ? c.hardware : "(unset)") + " / " + (c.equipment ? c.equipment : "(unset)"));
    std::map<std::string, const char*> env = {
        {"HDSWEEP_HARDWARE", c.hardware}, {"HDSWEEP_EQUIPMENT", c.equipment}, {"HDSWEEP_PORT_TRACE", c.trace}};
    auto lookup = [&](const char* name) -> const char* { return env.count(name) ? env[name] : nullptr; };
    // Messages are matched by a fragment, so the table spells out the full text only for some of
    // the cases.
    if (*c.error) {
      std::string error = MessageOf([&] { ParseHardwareEnv(lookup); });
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    HardwareOptions o = ParseHardwareEnv(lookup);
    EXPECT_EQ(o.backend, c.backend);
    EXPECT_EQ(o.equipment, c.equipment_byte);
    EXPECT_EQ(o.trace_path, c.trace ? c.trace : "");
  }
}

// ---- floppy driver back end ----

const int kNoDelay = O_ACCMODE | O_NDELAY;

struct DriverFixture {
  FakeClock clock;
  FakeSyscalls sys;
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  // Opening is a separate step so that a test can first remove a node or set an error on the
  // double. With both nodes present drive A gets fd 3 and drive B fd 4, the numbers used in the
  // expected calls.
  DriverFixture() { sys.existing = {"/dev/fd0", "/dev/fd1"}; }
  void Open() {
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    hw = OpenFloppyDriverHardware(clock, sys, std::move(sink));
  }
};

TEST(FloppyDriverHardware, StartsByOpeningDriveAWithoutDiskCheckAndCountsDeviceNodes) {
  struct Case {
    bool fd1_exists;
    int equipment;
  };
  // The byte is made from the device nodes: 0x41 has 01 in bits 6 and 7 for two drives, 0x01 has
  // 00 there for one.
  for (Case c : {Case{true, 0x41}, Case{false, 0x01}}) {
    DriverFixture f;
    if (!c.fd1_exists) f.sys.existing.erase("/dev/fd1");
    f.Open();
    EXPECT_EQ(f.hw->ReadEquipmentByte(), c.equipment);
    // Drive B too, at once, where the driver made its node: after start-up the program may no
    // longer have the rights, and the guardian needs it from the start.
    std::vector<std::string> expected = {OpenCall("/dev/fd0", kNoDelay), ProbeCall(3), "access /dev/fd1"};
    if (c.fd1_exists) expected.push_back(OpenCall("/dev/fd1", kNoDelay));
    EXPECT_EQ(f.sys.TakeCalls(), expected);
  }
}

TEST(FloppyDriverHardware, UnusableDriveAGivesAClearMessage) {
  struct Case {
    int error;
    const char* message;
  };
  // ENOENT and ENXIO, a missing node and a node with no device behind it, give the same message.
  const Case cases[] = {
      {EACCES, "hdsweep: cannot use the floppy driver: /dev/fd0: Permission denied"},
      {ENOENT, "hdsweep: cannot use the floppy driver: /dev/fd0: no such device"},
      {ENXIO, "hdsweep: cannot use the floppy driver: /dev/fd0: no such device"},
  };
  for (const Case& c : cases) {
    DriverFixture f;
    f.sys.open_error["/dev/fd0"] = c.error;
    EXPECT_EQ(MessageOf([&] { f.Open(); }), c.message);
    // Through the factory as well: a failure is never turned into a simulation.
    HardwareOptions options;
    options.backend = HardwareBackend::kFloppyDriver;
    EXPECT_EQ(MessageOf([&] { MakeHardware(options, f.clock, f.sys); }), c.message);
  }
}

TEST(FloppyDriverHardware, StepsSpinTheDriveAndStopItAtZero) {
  DriverFixture f;
  f.Open();
  // Drops the calls made while opening, so the list below holds the steps alone.
  f.sys.TakeCalls();
  RunStep(*f.hw, f.clock, 0x1C);
  RunStep(*f.hw, f.clock, 0x2D);
  // Repeats drive B on purpose: its motor was stopped at the end of the step before, so it has to
  // be spun again.
  RunStep(*f.hw, f.clock, 0x2D);
  const std::vector<std::string> expected = {
      RawCmd(3, kSpin), RawCmd(3, kStop), RawCmd(4, kSpin), RawCmd(4, kStop), RawCmd(4, kSpin), RawCmd(4, kStop),
  };
  EXPECT_EQ(f.sys.TakeCalls(), expected);
  ASSERT_EQ(f.trace->lines.size(), 9u);
  EXPECT_EQ(f.trace->lines[2], "0.988657 motor-off 03F2 0C");
}

// Each call must first apply an expiry that is already due and then do its own work. The calls
// that would themselves stop the motor must not stop it a second time, so one stop command is
// expected throughout.
TEST(FloppyDriverHardware, ExpiryIsAppliedByWhicheverCallSeesItFirst) {
  struct Case {
    const char* name;
    std::function<void(PcHardware&)> call;
  };
  const Case cases[] = {
      {"ReadMemory", [](PcHardware& hw) { hw.ReadMemory(pc::kMotorCountdownAddress); }},
      {"WriteMemory", [](PcHardware& hw) { hw.WriteMemory(pc::kMotorCountdownAddress, 0); }},
      {"WritePort", [](PcHardware& hw) { hw.WritePort(pc::kDigitalOutputPort, 0x0C); }},
      {"WaitForTick", [](PcHardware& hw) { hw.WaitForTick(); }},
      {"AllMotorsOff", [](PcHardware& hw) { hw.AllMotorsOff(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriverFixture f;
    f.Open();
    f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
    f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
    f.sys.TakeCalls();
    // Passes the expiry at 0.988657 s without a call on the hardware, which leaves the motor-off
    // pending.
    f.clock.now = At(2000000000);
    EXPECT_TRUE(f.sys.calls.empty());  // nothing runs behind the program's back
    c.call(*f.hw);
    EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(3, kStop)}));
    // Traced when it was written, ahead of whatever the observing call writes.
    EXPECT_EQ(f.trace->lines.at(2), "2.000000 motor-off 03F2 0C");
  }
}

TEST(FloppyDriverHardware, ExpiryDuringWaitForTickIsAppliedBeforeItReturns) {
  DriverFixture f;
  f.Open();
  // A count of 1 ends on the very next tick, so the single wait has to stop the motor itself; no
  // read follows it.
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 1);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  f.sys.TakeCalls();
  f.hw->WaitForTick();
  EXPECT_EQ(f.clock.Now(), At(kTick1));
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(3, kStop)}));
}

TEST(FloppyDriverHardware, FailuresWhileRunningAreReported) {
  DriverFixture f;
  f.sys.open_error["/dev/fd1"] = EACCES;
  // A drive B the program may not open is refused at start, with drive A closed again.
  EXPECT_EQ(MessageOf([&] { f.Open(); }), "hdsweep: cannot use the floppy driver: /dev/fd1: Permission denied");
  EXPECT_EQ(f.sys.OpenFds(), 0u);
  // Without its node drive B is not opened at start, so Open succeeds with drive A alone and the
  // lack shows only when 0x2D asks for drive B.
  f.sys.existing.erase("/dev/fd1");
  f.Open();
  EXPECT_EQ(MessageOf([&] { f.hw->WritePort(pc::kDigitalOutputPort, 0x2D); }),
            "hdsweep: cannot use the floppy driver: /dev/fd1: no such device");
  EXPECT_FALSE(f.hw->MotorOn());
  // From here on the raw command itself fails, although drive A is open.
  f.sys.ioctl_error = EIO;
  EXPECT_EQ(MessageOf([&] { f.hw->WritePort(pc::kDigitalOutputPort, 0x1C); }),
            "hdsweep: the floppy driver cannot spin drive A: Input/output error");
  EXPECT_FALSE(f.hw->MotorOn());
  // Both attempts are in the trace, and each refusal ends with the motor-off it was answered with.
  EXPECT_EQ(f.trace->lines, (std::vector<std::string>{"0.000000 write-port 03F2 2D", "0.000000 motor-off 03F2 0C",
                                                       "0.000000 write-port 03F2 1C", "0.000000 motor-off 03F2 0C"}));
}

TEST(FloppyDriverHardware, AllMotorsOffStopsOnlySpunDrivesAndTheDestructorClosesAfterStopping) {
  DriverFixture f;
  f.Open();
  // Nothing has been spun yet. The trace further down shows that this call added no line.
  f.hw->AllMotorsOff();
  f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  f.sys.TakeCalls();
  f.hw->AllMotorsOff();
  f.hw->AllMotorsOff();
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(3, kStop)}));
  EXPECT_EQ(f.trace->lines, (std::vector<std::string>{"0.000000 write-port 03F2 1C", "0.000000 motor-off 03F2 0C"}));

  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  f.sys.TakeCalls();
  // The stop has to come before the closes, since it goes through drive B's descriptor. Drive A
  // was stopped earlier and is only closed.
  f.hw.reset();
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(4, kStop), "close fd=3", "close fd=4"}));
}

TEST(FloppyDriverHardware, EmergencyMotorsOffStopsEveryOpenDriveWhileAlive) {
  DriverFixture f;
  f.Open();
  // Only drive B is spun, but the emergency path commands both open drives.
  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  f.sys.TakeCalls();
  EmergencyMotorsOff();
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(3, kEmergencyStop), RawCmd(4, kEmergencyStop)}));
  // Destroying the hardware must also take its descriptors away from the emergency path, or later
  // commands would go to closed numbers.
  f.hw.reset();
  f.sys.TakeCalls();
  EmergencyMotorsOff();
  EXPECT_TRUE(f.sys.calls.empty());
}

// ---- port back end ----

struct PortFixture {
  FakeClock clock;
  FakeSyscalls sys;
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  // Without this byte the read of /dev/mem meets its end and Open fails, as the "short read" case
  // below shows.
  PortFixture() { sys.dev_mem[pc::kEquipmentAddress] = 0x01; }
  void Open() {
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    hw = OpenPortHardware(clock, sys, std::move(sink));
  }
};

TEST(PortHardware, StartsByClaimingThePortAndReadingTheEquipmentByte) {
  PortFixture f;
  f.Open();
  EXPECT_EQ(f.hw->ReadEquipmentByte(), 0x01);
  // The driver check comes first and the port is claimed before memory is read. /dev/mem is needed
  // for one byte only and is closed at once.
  const std::vector<std::string> expected = {
      "access /sys/module/floppy", "ioperm 03F2 1 1", OpenCall("/dev/mem", O_RDONLY | O_CLOEXEC), "pread fd=3 1 @0x410",
      "close fd=3",
  };
  EXPECT_EQ(f.sys.TakeCalls(), expected);
}

TEST(PortHardware, RefusesToStartWhenItCannotOwnThePort) {
  struct Case {
    const char* name;
    std::function<void(FakeSyscalls&)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"driver loaded", [](FakeSyscalls& s) { s.existing.insert("/sys/module/floppy"); },
       "hdsweep: cannot use the floppy controller ports: the kernel floppy driver is loaded; unload it (rmmod floppy) "
       "or use HDSWEEP_HARDWARE=floppy-driver"},
      {"not root", [](FakeSyscalls& s) { s.ioperm_error = EPERM; },
       "hdsweep: cannot use the floppy controller ports: ioperm 0x3F2: Operation not permitted (this needs root, and no "
       "kernel lockdown)"},
      {"no ioperm in the kernel, no /dev/port",
       [](FakeSyscalls& s) {
         // ENOSYS leads on to /dev/port, so it takes a second error to stop the start. The EPERM
         // above is final by itself.
         s.ioperm_error = ENOSYS;
         s.open_error["/dev/port"] = ENOENT;
       },
       "hdsweep: cannot use the floppy controller ports: this kernel has no ioperm (CONFIG_X86_IOPL_IOPERM is not set), "
       "and /dev/port: no such device"},
      {"no ioperm in the kernel, /dev/port refused",
       [](FakeSyscalls& s) {
         s.ioperm_error = ENOSYS;
         // A refusal adds the advice about root and lockdown, which would be no help where the
         // file does not exist.
         s.open_error["/dev/port"] = EPERM;
       },
       "hdsweep: cannot use the floppy controller ports: this kernel has no ioperm (CONFIG_X86_IOPL_IOPERM is not set), "
       "and /dev/port: Operation not permitted (this needs root, and no kernel lockdown)"},
      {"no /dev/mem", [](FakeSyscalls& s) { s.open_error["/dev/mem"] = EACCES; },
       "hdsweep: cannot use the floppy controller ports: /dev/mem: Permission denied"},
      {"read fails", [](FakeSyscalls& s) { s.pread_error = EIO; },
       "hdsweep: cannot use the floppy controller ports: reading the equipment byte from /dev/mem: Input/output error"},
      {"short read", [](FakeSyscalls& s) { s.dev_mem.clear(); },
       "hdsweep: cannot use the floppy controller ports: reading the equipment byte from /dev/mem: end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortFixture f;
    c.setup(f.sys);
    HardwareOptions options;
    options.backend = HardwareBackend::kPorts;
    EXPECT_EQ(MessageOf([&] { MakeHardware(options, f.clock, f.sys); }), c.message);
    // A start that fails must not have written to the register.
    for (const auto& call : f.sys.calls) EXPECT_EQ(call.rfind("outb", 0), std::string::npos) << call;
  }
}

TEST(PortHardware, NoPortAccessWhileTheDriverIsLoaded) {
  PortFixture f;
  f.sys.existing.insert("/sys/module/floppy");
  EXPECT_THROW(f.Open(), std::runtime_error);
  // The check for the driver is the only call: not even ioperm is tried once the module is found.
  EXPECT_EQ(f.sys.calls, (std::vector<std::string>{"access /sys/module/floppy"}));
}

TEST(PortHardware, WritesTheRegisterAndSwitchesOffAtZeroItself) {
  PortFixture f;
  f.Open();
  f.sys.TakeCalls();
  RunStep(*f.hw, f.clock, 0x2D);
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{OutB(0x2D), OutB(0x0C)}));
  EXPECT_EQ(f.trace->lines.back(), "0.988657 motor-off 03F2 0C");

  f.hw->AllMotorsOff();
  EmergencyMotorsOff();
  EXPECT_EQ(f.trace->lines.size(), 3u);  // motors were already off: nothing more traced
  f.hw.reset();  // the way out switches off once more
  // One write each for AllMotorsOff, EmergencyMotorsOff and the destructor. Unlike the floppy
  // driver back end, this one writes the off value even when the motors are already off.
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{OutB(0x0C), OutB(0x0C), OutB(0x0C)}));
}

// ---- trace file ----

TEST(FileTraceSink, AppendsEachLineWithOneWrite) {
  FakeSyscalls sys;
  auto sink = FileTraceSink::Open(sys, "/tmp/trace");
  // The sink adds the newline and passes both in one write. O_APPEND puts each write at the end of
  // the file, so whole lines from several writers can follow one another.
  sink->WriteLine("0.512300 write-mem 00440 12");
  sink->WriteLine("0.512345 write-port 03F2 1C");
  sink.reset();
  const std::vector<std::string> expected = {
      OpenCall("/tmp/trace", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC),
      "write fd=3 0.512300 write-mem 00440 12\n",
      "write fd=3 0.512345 write-port 03F2 1C\n",
      "close fd=3",
  };
  EXPECT_EQ(sys.calls, expected);
}

// A crash's motor-off carries the moment it is written: after a stop, or at a step's end, that
// is well after the motor-on that made it ready.
TEST(FileTraceSink, TheCrashLineIsStampedWhenItIsWritten) {
  FakeSyscalls sys;
  FakeClock clock;
  const Clock::TimePoint origin = clock.Now();
  auto sink = FileTraceSink::Open(sys, "/tmp/trace");
  clock.Advance(std::chrono::milliseconds(114));
  // Only the text is prepared here, at 0.114 s. The time is added when the line is written, 2.986
  // s later, which gives 3.100000.
  sink->SetEmergencyLine(clock, origin, "motor-off 03F2 0C");
  clock.Advance(std::chrono::milliseconds(2986));
  sys.TakeCalls();
  EmergencyMotorsOff();
  EmergencyMotorsOff();  // taken: a second way out reports nothing more
  EXPECT_EQ(sys.TakeCalls(), (std::vector<std::string>{"write fd=3 3.100000 motor-off 03F2 0C\n"}));
  sink->SetEmergencyLine(clock, origin, {});
  EmergencyMotorsOff();  // the motor went off normally: nothing to report
  EXPECT_TRUE(sys.TakeCalls().empty());
}

TEST(FileTraceSink, UnopenableFileStopsTheStart) {
  FakeSyscalls sys;
  sys.open_error["/ro/trace"] = EACCES;
  HardwareOptions options;
  // The back end stays at its default, so a trace file that cannot be opened stops even a
  // simulated start.
  options.trace_path = "/ro/trace";
  FakeClock clock;
  EXPECT_EQ(MessageOf([&] { MakeHardware(options, clock, sys); }),
            "hdsweep: cannot open the port trace file /ro/trace: Permission denied");
}

TEST(FileTraceSink, RealFileThroughTheFactoryGetsTheWholeStepAppended) {
  // The process id keeps test runs going on at the same time out of each other's file.
  std::string path = testing::TempDir() + "hdsweep_trace_" + std::to_string(::getpid()) + ".txt";
  ::unlink(path.c_str());
  {
    // The temporary stream closes at the end of the statement, so the old line is in the file
    // before the sink opens it.
    std::ofstream(path) << "earlier run\n";
  }
  LinuxSyscalls sys;
  FakeClock clock;
  {
    // The inner scope destroys the hardware, and the sink with it, before the file is read. The
    // system calls are real but the clock is fake, so the times are exact.
    auto hw = MakeSimulatedHardware(clock, 0x41, FileTraceSink::Open(sys, path));
    RunStep(*hw, clock, 0x1C);
  }
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(),
            "earlier run\n"
            "0.000000 write-mem 00440 12\n"
            "0.000000 write-port 03F2 1C\n"
            "0.988657 motor-off 03F2 0C\n");
  ::unlink(path.c_str());
}

TEST(MakeHardware, DefaultIsTheSimulationWithTheConfiguredEquipmentAndItsGuardian) {
  FakeSyscalls sys;
  FakeClock clock;
  // The double needs the clock to let the socket's arrivals fall due.
  sys.clock = &clock;
  // The guardian is ready, takes the step's expiry and reports its motor-off.
  sys.socket_in = {{0, 'R'}, {0, 'a'}, {989, 'x'}, {60000, 0}};
  HardwareOptions options;
  options.equipment = 0x01;
  auto hw = MakeHardware(options, clock, sys);
  EXPECT_EQ(hw->ReadEquipmentByte(), 0x01);
  // The count runs out at 988.657 ms and the report arrives at 989, the next whole millisecond.
  // The empty fault below shows that this was accepted as on time.
  EXPECT_EQ(RunStep(*hw, clock, 0x1C), 18);
  EXPECT_TRUE(hw->Fault().empty());
  sys.TakeCalls();
  EmergencyMotorsOff();  // no real hardware: nothing to do
  EXPECT_TRUE(sys.calls.empty());
}

}  // namespace
}  // namespace hs
