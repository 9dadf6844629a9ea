#include <fcntl.h>

#include <cerrno>
#include <stdexcept>

#include "platform/pc_hardware.h"

namespace hs {
namespace {

std::runtime_error Unusable(const std::string& why) {
  return std::runtime_error("hdsweep: cannot use the floppy controller ports: " + why);
}

// Writes go straight to the controller, as under DOS.
class PortHardware final : public EmulatedBiosHardware {
 public:
  PortHardware(Clock& clock, Syscalls& sys, std::unique_ptr<TraceSink> trace, std::uint8_t equipment)
      : EmulatedBiosHardware(clock, std::move(trace), equipment), sys_(sys) {
    ArmEmergency(this, sys_, true, -1, -1);
  }

  ~PortHardware() override {
    AllMotorsOff();
    DisarmEmergency(this);
  }

 protected:
  void ApplyDor(std::uint8_t value) override { sys_.OutByte(value, pc::kDigitalOutputPort); }
  // Written even when we think the motors are off: what the register held before we started is unknown.
  void ApplyMotorsOff() noexcept override { sys_.OutByte(pc::kMotorsOff, pc::kDigitalOutputPort); }

 private:
  Syscalls& sys_;
};

}  // namespace

std::unique_ptr<EmulatedBiosHardware> OpenPortHardware(Clock& clock, Syscalls& sys, std::unique_ptr<TraceSink> trace) {
  // The driver keeps its own copy of the register and its own motor timers; two masters would fight.
  if (sys.Access("/sys/module/floppy") == 0) {
    throw Unusable("the kernel floppy driver is loaded; unload it (rmmod floppy) or use HDSWEEP_HARDWARE=floppy-driver");
  }
  int r = sys.IoPermission(pc::kDigitalOutputPort, 1, 1);
  if (r == -ENOSYS) throw Unusable("this is not an x86 PC");
  if (r < 0) {
    throw Unusable("ioperm 0x3F2: " + ErrnoText(-r) + " (this needs root, and no kernel lockdown)");
  }
  int fd = sys.Open("/dev/mem", O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) throw Unusable("/dev/mem: " + ErrnoText(-fd));
  std::uint8_t equipment = 0;
  long n = sys.PRead(fd, &equipment, 1, pc::kEquipmentAddress);
  sys.Close(fd);
  if (n < 0) throw Unusable("reading the equipment byte from /dev/mem: " + ErrnoText(static_cast<int>(-n)));
  if (n != 1) throw Unusable("reading the equipment byte from /dev/mem: end of file");
  return std::make_unique<PortHardware>(clock, sys, std::move(trace), equipment);
}

}  // namespace hs
