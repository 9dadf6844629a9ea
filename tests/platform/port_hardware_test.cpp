// The port back end through the system-call double: claiming the port, the equipment byte, the
// register writes.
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

// ---- port back end ----

struct PortFixture {
  // Members are destroyed in reverse order, so hw goes first; its destruction still writes to the
  // port through sys, as the last test shows.
  FakeClock clock;
  FakeSyscalls sys;
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  // Without this byte the double's /dev/mem reads as end of file and start-up fails, as the short
  // read case shows by clearing it.
  PortFixture() { sys.dev_mem[pc::kEquipmentAddress] = 0x01; }
  void Open() {
    auto sink = std::make_unique<MemoryTraceSink>();
    // Kept before the move, because the sink is handed to the back end; trace stays null until
    // Open and must not be used once hw is gone.
    trace = sink.get();
    hw = OpenPortHardware(clock, sys, std::move(sink));
  }
};

TEST(PortHardware, StartsByClaimingThePortAndReadingTheEquipmentByte) {
  PortFixture f;
  f.Open();
  EXPECT_EQ(f.hw->ReadEquipmentByte(), 0x01);
  // The driver check comes before the claim, and the claim before /dev/mem is touched. The list
  // also covers the ReadEquipmentByte call above, so the single pread shows that memory is read
  // once for both.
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
         // ENOSYS sends the back end on to /dev/port, so the message names both failures; EPERM
         // from ioperm in the case above ends the attempt there.
         s.ioperm_error = ENOSYS;
         s.open_error["/dev/port"] = ENOENT;
       },
       "hdsweep: cannot use the floppy controller ports: this kernel has no ioperm (CONFIG_X86_IOPL_IOPERM is not set), "
       "and /dev/port: no such device"},
      {"no ioperm in the kernel, /dev/port refused",
       [](FakeSyscalls& s) {
         s.ioperm_error = ENOSYS;
         // The fallback's own errno picks the ending: ENOENT reads as no such device, EPERM gets
         // the hint about root and lockdown.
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
    // rfind with position 0 can match only at the start, so npos means the call is not an outb: a
    // refused start must leave the register unwritten.
    for (const auto& call : f.sys.calls) EXPECT_EQ(call.rfind("outb", 0), std::string::npos) << call;
  }
}

TEST(PortHardware, NoPortAccessWhileTheDriverIsLoaded) {
  PortFixture f;
  f.sys.existing.insert("/sys/module/floppy");
  EXPECT_THROW(f.Open(), std::runtime_error);
  // The whole list is compared, so neither ioperm nor an open may follow the driver check.
  EXPECT_EQ(f.sys.calls, (std::vector<std::string>{"access /sys/module/floppy"}));
}

TEST(PortHardware, WritesTheRegisterAndSwitchesOffAtZeroItself) {
  PortFixture f;
  f.Open();
  f.sys.TakeCalls();
  RunStep(*f.hw, f.clock, 0x2D);
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{OutB(0x2D), OutB(0x0C)}));
  EXPECT_EQ(f.trace->lines.back(), "0.988657 motor-off 03F2 0C");

  // These two calls each write 0C although the motors are off, and the reset below adds the third
  // write. EmergencyMotorsOff takes no object, so it finds the open port through state kept
  // outside the fixture.
  f.hw->AllMotorsOff();
  EmergencyMotorsOff();
  EXPECT_EQ(f.trace->lines.size(), 3u);  // motors were already off: nothing more traced
  f.hw.reset();  // the way out switches off once more
  EXPECT_EQ(f.sys.TakeCalls(), (std::vector<std::string>{OutB(0x0C), OutB(0x0C), OutB(0x0C)}));
}

}  // namespace
}  // namespace hs
