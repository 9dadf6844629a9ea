#include <fcntl.h>

#include <cerrno>
#include <stdexcept>

#include "platform/hardware/pc_hardware.h"

namespace hs {
namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHasIoPorts = true;
#else
constexpr bool kHasIoPorts = false;
#endif

// Only a refusal is worth the hint; a missing device needs a different kernel, not more rights.
std::string Why(int error) {
  std::string text = ErrnoText(error);
  if (error == EPERM || error == EACCES) text += " (this needs root, and no kernel lockdown)";
  return text;
}

std::runtime_error Unusable(const std::string& why) {
  return std::runtime_error("hdsweep: cannot use the floppy controller ports: " + why);
}

// Writes go straight to the controller, as under DOS: through outb, or through /dev/port where
// the kernel has no ioperm.
class PortHardware final : public EmulatedBiosHardware {
 public:
  PortHardware(Clock& clock, Syscalls& sys, std::unique_ptr<TraceSink> trace, std::uint8_t equipment, int port_fd)
      : EmulatedBiosHardware(clock, std::move(trace), equipment), sys_(sys), port_fd_(port_fd) {
    ArmEmergency(this, sys_, Line());
  }

  ~PortHardware() override {
    AllMotorsOff();
    DisarmEmergency(this);
    if (port_fd_ >= 0) sys_.Close(port_fd_);
  }

  MotorLine Line() const override {
    MotorLine line;
    line.kind = port_fd_ >= 0 ? MotorLine::Kind::kPortFile : MotorLine::Kind::kOutByte;
    line.fd[0] = port_fd_;
    return line;
  }

 protected:
  void ApplyDor(std::uint8_t value) override { Out(value); }
  // Written even when we think the motors are off: what the register held before we started is unknown.
  void ApplyMotorsOff() noexcept override { SwitchMotorsOff(sys_, Line(), kSpinningUnknown); }

 private:
  void Out(std::uint8_t value) noexcept {
    if (port_fd_ >= 0) {
      sys_.PWrite(port_fd_, &value, 1, pc::kDigitalOutputPort);
    } else {
      sys_.OutByte(value, pc::kDigitalOutputPort);
    }
  }

  Syscalls& sys_;
  int port_fd_;
};

}  // namespace

PortAccess ClaimPortAccess(Syscalls& sys) {
  // The driver keeps its own copy of the register and its own motor timers; two masters would fight.
  if (sys.Access("/sys/module/floppy") == 0) {
    throw Unusable("the kernel floppy driver is loaded; unload it (rmmod floppy) or use HDSWEEP_HARDWARE=floppy-driver");
  }
  if (!kHasIoPorts) throw Unusable("this is not an x86 PC");
  PortAccess access;
  int r = sys.IoPermission(pc::kDigitalOutputPort, 1, 1);
  if (r == -ENOSYS) {
    // Kernels built without CONFIG_X86_IOPL_IOPERM still reach the register through /dev/port.
    int fd = sys.Open("/dev/port", O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) {
      throw Unusable("this kernel has no ioperm (CONFIG_X86_IOPL_IOPERM is not set), and /dev/port: " +
                     Why(-fd));
    }
    access.port_fd = fd;
  } else if (r < 0) {
    throw Unusable("ioperm 0x3F2: " + Why(-r));
  }
  int fd = sys.Open("/dev/mem", O_RDONLY | O_CLOEXEC, 0);
  std::string error;
  if (fd < 0) {
    error = "/dev/mem: " + ErrnoText(-fd);
  } else {
    long n = sys.PRead(fd, &access.equipment, 1, pc::kEquipmentAddress);
    sys.Close(fd);
    if (n < 0) error = "reading the equipment byte from /dev/mem: " + ErrnoText(static_cast<int>(-n));
    else if (n != 1) error = "reading the equipment byte from /dev/mem: end of file";
  }
  if (!error.empty()) {
    if (access.port_fd >= 0) sys.Close(access.port_fd);
    throw Unusable(error);
  }
  return access;
}

std::unique_ptr<EmulatedBiosHardware> OpenPortHardware(Clock& clock, Syscalls& sys, std::unique_ptr<TraceSink> trace) {
  PortAccess access = ClaimPortAccess(sys);
  return std::make_unique<PortHardware>(clock, sys, std::move(trace), access.equipment, access.port_fd);
}

}  // namespace hs
