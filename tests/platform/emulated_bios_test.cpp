// The emulated BIOS's countdown, the simulated back end, the environment that picks a back end,
// and the port trace file.
#include <fcntl.h>
#include <gtest/gtest.h>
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

#include "hardware_fixture.h"

namespace hs {
namespace {

using namespace hardware_test;

// ---- countdown ----

TEST(Countdown, DecrementsOnTheTicksAfterTheWriteAndEveryReadSeesIt) {
  // Both fields use the nanosecond scale of the fixture's clock: the moment of the read, and the
  // count expected there.
  struct Probe {
    std::int64_t at;
    int value;
  };
  struct Case {
    const char* name;
    std::int64_t write_at;
    std::vector<Probe> probes;
  };
  // The expected value is 18 less the ticks passed since the write, and it stays at 0 once there.
  // Written on tick 5, the count reads 17 at tick 6 and reaches 0 at 5 + 18 = 23; written 1 ns
  // before tick 6, it reaches 0 at that same tick 23.
  const Case cases[] = {
      {"at the origin", 0, {{kTick1 - 1, 18}, {kTick1, 17}, {kTick17, 1}, {kTick18 - 1, 1}, {kTick18, 0}, {5000000000, 0}}},
      // A write on a tick does not count that tick.
      {"exactly on tick 5", kTick5, {{kTick5, 18}, {kTick6 - 1, 18}, {kTick6, 17}, {kTick23 - 1, 1}, {kTick23, 0}}},
      // The first decrement comes 1 ns after the write.
      {"just before tick 6", kTick6 - 1, {{kTick6 - 1, 18}, {kTick6, 17}, {kTick23 - 1, 1}, {kTick23, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case starts the clock, the count and the trace afresh, so a case may
    // write at an earlier time than the last probe of the case before it.
    SimFixture f;
    f.clock.now = At(c.write_at);
    f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
    for (const Probe& p : c.probes) {
      f.clock.now = At(p.at);
      EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), p.value) << "at " << p.at << " ns";
    }
  }
}

// Runs a whole step at three phases of the tick. Each takes 18 decrements, but the first comes
// anywhere from 1 ns to a full period after the write, so the length differs: from 0 the step ends
// at tick 18, while starts just after tick 5 and just before tick 6 both end at tick 23.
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
    // An ASSERT, because lines[2] is read below: the two writes of the step come first and the
    // motor-off last.
    ASSERT_EQ(f.trace->lines.size(), 3u);
    char expected[64];
    // Trace times are seconds with six digits of microseconds, cut off and not rounded: 1482985831
    // ns would print as 1.482985.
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
  // Eight ticks have passed since the rewrite at tick 10, so 18 - 8 = 10 remain, and the new count
  // ends at 10 + 18 = 28.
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
  int motor_offs = 0;
  // Adds 1 for each line that holds motor-off. The single one comes from the count that ran out at
  // tick 28; the ten seconds after the write of 0 add none.
  for (const auto& line : f.trace->lines) motor_offs += line.find("motor-off") != std::string::npos;
  EXPECT_EQ(motor_offs, 1);
}

// A wait begun exactly on a tick goes on to the following one, so a loop of waits moves ahead by a
// tick each time instead of standing still.
TEST(Countdown, WaitForTickSleepsToTheNextTickOnly) {
  SimFixture f;
  f.clock.now = At(kTick5);
  f.hw->WaitForTick();
  EXPECT_EQ(f.clock.Now(), At(kTick6));
  f.clock.now = At(kTick6 + 1);
  f.hw->WaitForTick();
  // The extra 1 is needed because a tick is not a whole number of nanoseconds: the two rounded
  // times added together fall 1 ns short of tick 7.
  EXPECT_EQ(f.clock.Now(), At(kTick6 + kTick1 + 1));  // tick 7
}

// ---- simulated back end and trace format ----

TEST(SimulatedHardware, TraceLinesAreExactAndALateMotorOffCarriesTheTimeOfItsWrite) {
  // Trace times count from construction, not from the clock's own zero.
  const std::int64_t origin = 7250000000;
  SimFixture f(origin);
  f.clock.now = At(origin + 512300000);
  // Nine ticks have passed by 0.5123 s, so the count of 18 ends at tick 9 + 18 = 27. The motor is
  // switched on 45 microseconds later, which does not restart the count.
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  f.clock.now = At(origin + 512345000);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  EXPECT_TRUE(f.hw->MotorOn());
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
  f.hw->AllMotorsOff();
  EXPECT_TRUE(f.trace->lines.empty());

  f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  f.clock.now = At(500000000);
  f.hw->AllMotorsOff();
  f.hw->AllMotorsOff();
  EXPECT_FALSE(f.hw->MotorOn());
  // Tick 24 is past tick 18, where the count written at 0 runs out. The motor is already off by
  // then, so the read gives 0 without tracing a second motor-off.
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
  EXPECT_THROW(f.hw->WritePort(0x3F0, 0x1C), std::out_of_range);
  // The equipment byte can be read but not written, and 0x43F lies just one below the countdown at
  // 0x440, so a near miss is refused as well.
  EXPECT_THROW(f.hw->WriteMemory(pc::kEquipmentAddress, 0x41), std::out_of_range);
  EXPECT_THROW(f.hw->ReadMemory(0x43F), std::out_of_range);
  // Neither the permitted reads nor the refused accesses leave a line in the trace.
  EXPECT_TRUE(f.trace->lines.empty());
}

// ---- environment ----

TEST(ParseHardwareEnv, ReadsBackEndEquipmentAndTrace) {
  struct Case {
    const char* hardware;
    const char* equipment;
    const char* trace;
    HardwareBackend backend;
    int equipment_byte;
    const char* error;  // empty: no error
  };
  using B = HardwareBackend;
  // An unset and an empty variable both give the defaults, simulated and 0x41. Back end names must
  // match in letter case, while hex digits and their prefix need not: 0XfF is 255. Leading zeros
  // do not mean octal, so 0065 is 65, and the twenty-digit value is refused rather than wrapped
  // into range.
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
    // An unset variable is kept as a null pointer, so lookup returns null for it just as getenv
    // would, and the empty string stays a separate case.
    std::map<std::string, const char*> env = {
        {"HDSWEEP_HARDWARE", c.hardware}, {"HDSWEEP_EQUIPMENT", c.equipment}, {"HDSWEEP_PORT_TRACE", c.trace}};
    auto lookup = [&](const char* name) -> const char* { return env.count(name) ? env[name] : nullptr; };
    // Error cases end in this branch, so the back end and equipment in their rows are not
    // compared. The text is searched for rather than matched whole, which lets some rows give just
    // the part that matters.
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

// ---- trace file ----

TEST(FileTraceSink, AppendsEachLineWithOneWrite) {
  // The newline goes out in the same write as its line, and O_APPEND puts each write at the end of
  // the file, so a line is not split between calls. Dropping the sink closes the descriptor.
  FakeSyscalls sys;
  auto sink = FileTraceSink::Open(sys, "/tmp/trace");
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
  sink->SetEmergencyLine(clock, origin, "motor-off 03F2 0C");
  clock.Advance(std::chrono::milliseconds(2986));
  // Drops the open call, so the next list holds just what the emergency path writes. Its stamp is
  // 114 + 2986 = 3100 ms after origin, not the 114 ms at which the line was set.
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
  options.trace_path = "/ro/trace";
  FakeClock clock;
  // Once a trace has been asked for, the factory throws with the path and the system's text for
  // EACCES instead of going on without one.
  EXPECT_EQ(MessageOf([&] { MakeHardware(options, clock, sys); }),
            "hdsweep: cannot open the port trace file /ro/trace: Permission denied");
}

TEST(FileTraceSink, RealFileThroughTheFactoryGetsTheWholeStepAppended) {
  // The process id keeps test runs going at the same time from sharing one file.
  std::string path = testing::TempDir() + "hdsweep_trace_" + std::to_string(::getpid()) + ".txt";
  ::unlink(path.c_str());
  {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the sink opens it, and it must survive as the first line.
    std::ofstream(path) << "earlier run\n";
  }
  LinuxSyscalls sys;
  FakeClock clock;
  {
    // Leaving this block destroys the hardware and the sink handed to it, so the file is closed
    // before it is read back. The clock is a fake, so the 0.988657 s to tick 18 take no real
    // waiting.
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
  sys.clock = &clock;
  // The guardian is ready, takes the step's expiry and reports its motor-off.
  sys.socket_in = {{0, 'R'}, {0, 'a'}, {989, 'x'}, {60000, 0}};
  HardwareOptions options;
  options.equipment = 0x01;
  auto hw = MakeHardware(options, clock, sys);
  EXPECT_EQ(hw->ReadEquipmentByte(), 0x01);
  EXPECT_EQ(RunStep(*hw, clock, 0x1C), 18);
  EXPECT_TRUE(hw->Fault().empty());
  // Clears the calls made by the start and the step, so that a call from EmergencyMotorsOff would
  // show up in the check below.
  sys.TakeCalls();
  EmergencyMotorsOff();  // no real hardware: nothing to do
  EXPECT_TRUE(sys.calls.empty());
}

}  // namespace
}  // namespace hs
