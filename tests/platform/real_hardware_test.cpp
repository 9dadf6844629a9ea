// The real back ends' start-up checks and their ways of reaching the register, all through the
// Syscalls double.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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
    sys.clock = &clock;
    sys.socket_in = {{0, 'R'}, {60000, 0}};
    sys.existing = {"/dev/fd0", "/opt/hs/bin/hs-motor-guard"};
    sys.probe_result = c.probe_result;
    HardwareOptions options;
    options.backend = HardwareBackend::kFloppyDriver;
    std::string error = MessageOf([&] { MakeHardware(options, clock, sys); });
    if (*c.error == 0) {
      EXPECT_EQ(error, "(no error)");
      continue;
    }
    EXPECT_TRUE(Contains(error, c.error)) << error;
    // Refused with nothing switched and the device closed again, and no guardian started.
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
                                      "pread fd=4 1 @0x410", "close fd=4"}));
  f.hw->WriteMemory(pc::kMotorCountdownAddress, 1);
  f.hw->WritePort(pc::kDigitalOutputPort, 0x2D);
  f.clock.now += std::chrono::seconds(1);
  EXPECT_EQ(f.hw->ReadMemory(pc::kMotorCountdownAddress), 0);  // expiry
  EmergencyMotorsOff();
  EXPECT_EQ(f.sys.TakeCalls(), (Calls{PWriteCall(3, 0x2D, 0x3F2), PWriteCall(3, 0x0C, 0x3F2), PWriteCall(3, 0x0C, 0x3F2)}));
  // The motor-off is stamped when it was written, a second after the expiry it was late for.
  EXPECT_EQ(f.trace->lines,
            (Calls{"0.000000 write-mem 00440 01", "0.000000 write-port 03F2 2D", "1.000000 motor-off 03F2 0C"}));
  f.hw.reset();
  EXPECT_EQ(f.sys.TakeCalls(), (Calls{PWriteCall(3, 0x0C, 0x3F2), "close fd=3"}));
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

}  // namespace
}  // namespace hs
