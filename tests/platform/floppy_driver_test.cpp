// The floppy-driver back end through the system-call double: its start, its steps, its failures
// and its motor-off paths.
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

// ---- floppy driver back end ----

const int kNoDelay = O_ACCMODE | O_NDELAY;

// The order of members matters: hw is declared last and so destroyed first, while the clock and
// the system-call double that it uses in its destructor are still alive.
struct DriverFixture {
  FakeClock clock;
  FakeSyscalls sys;
  // Points into the sink that hw owns. It is valid only after a successful Open and until hw is
  // reset.
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  DriverFixture() { sys.existing = {"/dev/fd0", "/dev/fd1"}; }
  // Kept apart from the constructor, so that a test can first remove nodes or set errors in sys.
  void Open() {
    auto sink = std::make_unique<MemoryTraceSink>();
    // Taken before the move, after which sink is empty.
    trace = sink.get();
    hw = OpenFloppyDriverHardware(clock, sys, std::move(sink));
  }
};

TEST(FloppyDriverHardware, StartsByOpeningDriveAWithoutDiskCheckAndCountsDeviceNodes) {
  struct Case {
    bool fd1_exists;
    int equipment;
  };
  // The two bytes differ by 0x40, which is present only when drive B has its node.
  for (Case c : {Case{true, 0x41}, Case{false, 0x01}}) {
    DriverFixture f;
    if (!c.fd1_exists) f.sys.existing.erase("/dev/fd1");
    f.Open();
    EXPECT_EQ(f.hw->ReadEquipmentByte(), c.equipment);
    // Drive B too, at once, where the driver made its node: after start-up the program may no
    // longer have the rights, and the guardian needs it from the start.
    std::vector<std::string> expected = {OpenCall("/dev/fd0", kNoDelay), ProbeCall(3), "access /dev/fd1"};
    if (c.fd1_exists) expected.push_back(OpenCall("/dev/fd1", kNoDelay));
    // Descriptor 3 is drive A and 4 is drive B throughout these tests, in the order of opening.
    // TakeCalls also empties the record, so later checks see only newer calls.
    EXPECT_EQ(f.sys.TakeCalls(), expected);
  }
}

TEST(FloppyDriverHardware, UnusableDriveAGivesAClearMessage) {
  struct Case {
    int error;
    const char* message;
  };
  const Case cases[] = {
      {EACCES, "hdsweep: cannot use the floppy driver: /dev/fd0: Permission denied"},
      {ENOENT, "hdsweep: cannot use the floppy driver: /dev/fd0: no such device"},
      {ENXIO, "hdsweep: cannot use the floppy driver: /dev/fd0: no such device"},
  };
  // A missing node and a node without a device give the same words, while a refused permission
  // keeps the system's own text.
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
  // Drops the start-up calls, so that the list below holds only the work of the steps.
  f.sys.TakeCalls();
  RunStep(*f.hw, f.clock, 0x1C);
  RunStep(*f.hw, f.clock, 0x2D);
  RunStep(*f.hw, f.clock, 0x2D);
  // 0x1C has the motor bit 0x10 and spins drive A; 0x2D has 0x20 and spins drive B. The repeated
  // step spins B anew, because its motor was stopped in between.
  const std::vector<std::string> expected = {
      RawCmd(3, kSpin), RawCmd(3, kStop), RawCmd(4, kSpin), RawCmd(4, kStop), RawCmd(4, kSpin), RawCmd(4, kStop),
  };
  EXPECT_EQ(f.sys.TakeCalls(), expected);
  // Three lines for each step, the third being the motor-off. Its time, 0.988657 s, is 18 timer
  // ticks of about 54.925 ms.
  ASSERT_EQ(f.trace->lines.size(), 9u);
  EXPECT_EQ(f.trace->lines[2], "0.988657 motor-off 03F2 0C");
}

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
    // The count of 18 ticks runs out after about 0.99 s, well before the clock is moved to 2 s
    // below.
    f.hw->WriteMemory(pc::kMotorCountdownAddress, 18);
    f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
    f.sys.TakeCalls();
    f.clock.now = At(2000000000);
    EXPECT_TRUE(f.sys.calls.empty());  // nothing runs behind the program's back
    c.call(*f.hw);
    // One stop only, even where the observing call turns the motors off itself. The trace below
    // shows 2.000000, the time of that call, not the moment when the count ran out.
    EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(3, kStop)}));
    // Traced when it was written, ahead of whatever the observing call writes.
    EXPECT_EQ(f.trace->lines.at(2), "2.000000 motor-off 03F2 0C");
  }
}

TEST(FloppyDriverHardware, ExpiryDuringWaitForTickIsAppliedBeforeItReturns) {
  DriverFixture f;
  f.Open();
  // A count of one ends on the very tick that is waited for, so the stop has to happen inside the
  // call.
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
  // Without a node drive B is not opened at start, so Open succeeds although the open error is
  // still set. The missing drive is reported only when a step asks for it.
  f.sys.existing.erase("/dev/fd1");
  f.Open();
  EXPECT_EQ(MessageOf([&] { f.hw->WritePort(pc::kDigitalOutputPort, 0x2D); }),
            "hdsweep: cannot use the floppy driver: /dev/fd1: no such device");
  // A refused spin must not leave the motor recorded as running.
  EXPECT_FALSE(f.hw->MotorOn());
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
  // Nothing is spinning yet, so this must leave no trace line; the list checked below starts with
  // the port write.
  f.hw->AllMotorsOff();
  f.hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  f.sys.TakeCalls();
  f.hw->AllMotorsOff();
  // The second call finds nothing left to stop and adds neither a system call nor a trace line.
  f.hw->AllMotorsOff();
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(3, kStop)}));
  EXPECT_EQ(f.trace->lines, (std::vector<std::string>{"0.000000 write-port 03F2 1C", "0.000000 motor-off 03F2 0C"}));

  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  f.sys.TakeCalls();
  // The destructor has to stop drive B while its descriptor is still open, then close both.
  f.hw.reset();
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(4, kStop), "close fd=3", "close fd=4"}));
}

TEST(FloppyDriverHardware, EmergencyMotorsOffStopsEveryOpenDriveWhileAlive) {
  DriverFixture f;
  f.Open();
  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  f.sys.TakeCalls();
  // Takes no arguments, so it reaches the open drives through state outside the fixture. It stops
  // both, although only B was spun, without relying on the record of running motors.
  EmergencyMotorsOff();
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{RawCmd(3, kEmergencyStop), RawCmd(4, kEmergencyStop)}));
  f.hw.reset();
  f.sys.TakeCalls();
  // Destroying the hardware must also withdraw it from that shared state, or this call would use
  // closed descriptors.
  EmergencyMotorsOff();
  EXPECT_TRUE(f.sys.calls.empty());
}

}  // namespace
}  // namespace hs
