// The real back ends' start-up checks, their ways of reaching the register and the motor
// guardian, all through the Syscalls double.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hardware/motor_guardian.h"
#include "platform/hardware/pc_hardware.h"
#include "support/fake_syscalls.h"
#include "testing/fake_clock.h"
#include "support/memory_trace_sink.h"
#include "support/error_of.h"

namespace hs {
namespace {

using support::MessageOf;

using support::FakeSyscalls;
using support::OpenCall;
using support::OutB;
using support::ProbeCall;
using support::PWriteCall;
using support::RawCmd;
using Calls = std::vector<std::string>;

constexpr int kNoDelay = O_ACCMODE | O_NDELAY;


bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- the floppy driver's raw command, asked at start ----

TEST(FloppyDriverStart, AsksForTheRawCommandBeforeAnyStep) {
  struct Case {
    const char* name;
    int probe_result;
    const char* error;  // empty: starts
  };
  const Case cases[] = {
      {"raw command built in", -EINVAL, ""},
      {"raw command, controller awaiting a reset", -EIO, ""},
      {"stock kernel", -EOPNOTSUPP,
       "hdsweep: cannot use the floppy driver: this kernel's floppy driver has no raw command "
       "(CONFIG_BLK_DEV_FD_RAWCMD is not set, as in stock Debian and Ubuntu kernels); use HDSWEEP_HARDWARE=ports "
       "with the driver unloaded (rmmod floppy), or a kernel or floppy module built with CONFIG_BLK_DEV_FD_RAWCMD=y"},
      {"not a floppy driver at all", -ENOTTY, "CONFIG_BLK_DEV_FD_RAWCMD is not set"},
      {"something else", -EBUSY, "hdsweep: cannot use the floppy driver: /dev/fd0: the raw command: Device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls sys;
    sys.existing = {"/dev/fd0"};
    sys.probe_result = c.probe_result;
    HardwareOptions options;
    options.backend = HardwareBackend::kFloppyDriver;
    std::string error = MessageOf([&] { MakeHardware(options, clock, sys); });
    if (*c.error == 0) {
      EXPECT_EQ(error, "(no error)");
      continue;
    }
    EXPECT_TRUE(Contains(error, c.error)) << error;
    // Refused with nothing switched and the device closed again.
    EXPECT_EQ(sys.calls, (Calls{OpenCall("/dev/fd0", kNoDelay), ProbeCall(3), "close fd=3"}));
  }
}

// ---- a spin that fails still leaves the motor to be stopped ----

TEST(FloppyDriverSpin, AFailedSpinIsStillStoppedOnTheWayOut) {
  // The driver switches the motor on before its spin-up wait, so a spin command that comes back
  // with an error (a signal in the wait, a controller error) may leave it running.
  for (int error : {EINTR, EIO}) {
    SCOPED_TRACE(error);
    FakeClock clock;
    FakeSyscalls sys;
    sys.existing = {"/dev/fd0", "/dev/fd1"};
    std::unique_ptr<EmulatedBiosHardware> hw = OpenFloppyDriverHardware(clock, sys, nullptr);
    sys.TakeCalls();
    sys.ioctl_results = {-error};
    hw->WriteMemory(pc::kMotorCountdownAddress, 18);
    EXPECT_THROW(hw->WritePort(pc::kDigitalOutputPort, 0x1C), std::runtime_error);
    hw->AllMotorsOff();
    hw->AllMotorsOff();  // stopped once, not again
    EXPECT_EQ(sys.TakeCalls(), (Calls{RawCmd(3, FD_RAW_SPIN), RawCmd(3, FD_RAW_NO_MOTOR_AFTER)}));
  }
}

// ---- ports through /dev/port where the kernel has no ioperm ----

struct DevPortFixture {
  FakeClock clock;
  FakeSyscalls sys;
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  DevPortFixture() {
    sys.dev_mem[pc::kEquipmentAddress] = 0x41;
    sys.ioperm_error = ENOSYS;
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    hw = OpenPortHardware(clock, sys, std::move(sink));
  }
};

TEST(DevPortHardware, WritesTheRegisterThroughDevPortOnEveryPath) {
  DevPortFixture f;
  EXPECT_EQ(f.hw->ReadEquipmentByte(), 0x41);
  EXPECT_EQ(f.sys.TakeCalls(), (Calls{"access /sys/module/floppy", "ioperm 03F2 1 1",
                                      OpenCall("/dev/port", O_WRONLY | O_CLOEXEC), OpenCall("/dev/mem", O_RDONLY | O_CLOEXEC),
                                      "pread fd=4 1 @0x410", "close fd=4", "pipe", "fork", "close fd=5"}));
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 1);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  f.clock.now += std::chrono::seconds(1);
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 0);  // expiry
  EmergencyMotorsOff();
  EXPECT_EQ(f.sys.TakeCalls(), (Calls{PWriteCall(3, 0x2D, 0x3F2), PWriteCall(3, 0x0C, 0x3F2), PWriteCall(3, 0x0C, 0x3F2)}));
  EXPECT_EQ(f.trace->lines,
            (Calls{"0.000000 write-mem 00440 01", "0.000000 write-port 03F2 2D", "0.054925 motor-off 03F2 0C"}));
  f.hw.reset();
  EXPECT_EQ(f.sys.TakeCalls(),
            (Calls{PWriteCall(3, 0x0C, 0x3F2), "write fd=6 D", "close fd=6", "waitpid 100", "close fd=3"}));
}

TEST(DevPortHardware, ADevPortThatCannotBeUsedAfterAllIsClosedWithTheRefusal) {
  FakeClock clock;
  FakeSyscalls sys;
  sys.ioperm_error = ENOSYS;
  sys.open_error["/dev/mem"] = EACCES;
  EXPECT_EQ(MessageOf([&] { OpenPortHardware(clock, sys, nullptr); }),
            "hdsweep: cannot use the floppy controller ports: /dev/mem: Permission denied");
  EXPECT_EQ(sys.OpenFds(), 0u) << "/dev/port left open";
}

// ---- the motor guardian ----

struct GuardianCase {
  const char* name;
  std::deque<std::string> reads;
  int port_fd;
  Calls writes;  // what reaches the register, and the trace
};

TEST(MotorGuardian, SwitchesTheMotorsOffWhenThePipeClosesUnlessToldToStandDown) {
  const GuardianCase cases[] = {
      {"killed: end of file at once", {}, -1, {OutB(0x0C)}},
      {"killed after the program wrote something else", {"x"}, -1, {OutB(0x0C)}},
      {"killed, through /dev/port", {}, 7, {PWriteCall(7, 0x0C, 0x3F2)}},
      {"orderly end", {"D"}, -1, {}},
      {"a stand-down is only the last word", {"D", "x"}, -1, {OutB(0x0C)}},
  };
  for (const GuardianCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    clock.now = Clock::TimePoint(std::chrono::milliseconds(2500));
    FakeSyscalls sys;
    sys.reads = c.reads;
    MemoryTraceSink trace;
    GuardMotors(sys, clock, 9, GuardianTarget{c.port_fd, &trace, Clock::TimePoint(std::chrono::seconds(1))});
    Calls writes;
    for (const auto& call : sys.calls) {
      if (call.rfind("read", 0) != 0) writes.push_back(call);
    }
    EXPECT_EQ(writes, c.writes);
    // Its line is the one the program would have written, timed from the back end's origin.
    EXPECT_EQ(trace.lines, c.writes.empty() ? Calls{} : Calls{"1.500000 motor-off 03F2 0C"});
  }
}

TEST(MotorGuardian, TheProgramKeepsTheWriteEndAndTheGuardianTheReadEnd) {
  FakeClock clock;
  FakeSyscalls sys;
  auto guardian = MotorGuardian::Start(sys, clock, GuardianTarget{});
  ASSERT_NE(guardian, nullptr);
  EXPECT_EQ(sys.TakeCalls(), (Calls{"pipe", "fork", "close fd=3"}));
  guardian.reset();
  EXPECT_EQ(sys.TakeCalls(), (Calls{"write fd=4 D", "close fd=4", "waitpid 100"}));

  // The child's side: without closing its copy of the write end it would wait for ever, and it
  // leaves the terminal's session so that Ctrl-C or a hang-up does not end it first.
  FakeSyscalls child;
  child.fork_result = 0;
  EXPECT_EQ(MotorGuardian::Start(child, clock, GuardianTarget{}), nullptr);
  EXPECT_EQ(child.calls, (Calls{"pipe", "fork", "close fd=4", "detach", "read fd=3", OutB(0x0C), "exit 0"}));
}

TEST(MotorGuardian, FailingToStartItRefusesThePortsBackEnd) {
  struct Case {
    const char* name;
    std::function<void(FakeSyscalls&)> setup;
    const char* error;
  };
  const Case cases[] = {
      {"no pipe", [](FakeSyscalls& s) { s.pipe_error = EMFILE; },
       "hdsweep: cannot start the motor guardian: pipe: Too many open files"},
      {"no fork", [](FakeSyscalls& s) { s.fork_result = -EAGAIN; },
       "hdsweep: cannot start the motor guardian: fork: Resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeSyscalls sys;
    sys.dev_mem[pc::kEquipmentAddress] = 0x01;
    c.setup(sys);
    EXPECT_EQ(MessageOf([&] { OpenPortHardware(clock, sys, nullptr); }), c.error);
    // Nothing left open, and the register left as the way out leaves it.
    EXPECT_EQ(sys.OpenFds(), 0u);
    EXPECT_EQ(sys.calls.back(), OutB(0x0C));
  }
}

}  // namespace
}  // namespace hs
