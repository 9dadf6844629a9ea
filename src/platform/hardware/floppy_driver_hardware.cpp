#include <fcntl.h>
#include <linux/fd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/hardware/pc_hardware.h"

namespace hs {
namespace {

constexpr const char* kDevice[2] = {"/dev/fd0", "/dev/fd1"};
// No disk check on open: the cleaning disk is not a readable diskette.
constexpr int kOpenFlags = O_ACCMODE | O_NDELAY;

std::runtime_error Unusable(int drive, int error) {
  return std::runtime_error(std::string("hdsweep: cannot use the floppy driver: ") + kDevice[drive] + ": " +
                            ErrnoText(error));
}

// Motor bits of the register mapped onto raw commands for drives A and B. The driver owns the
// real register; we only ask it to spin a drive and to stop it.
class FloppyDriverHardware final : public EmulatedBiosHardware {
 public:
  FloppyDriverHardware(Clock& clock, Syscalls& sys, std::unique_ptr<TraceSink> trace, std::uint8_t equipment, int fd0,
                       int fd1)
      : EmulatedBiosHardware(clock, std::move(trace), equipment), sys_(sys) {
    fd_[0] = fd0;
    fd_[1] = fd1;
    ArmEmergency(this, sys_, Line());
  }

  ~FloppyDriverHardware() override {
    AllMotorsOff();
    DisarmEmergency(this);
    for (int fd : fd_) {
      if (fd >= 0) sys_.Close(fd);
    }
  }

 protected:
  void ApplyDor(std::uint8_t value) override {
    for (int drive = 0; drive < 2; ++drive) {
      if (value & (0x10 << drive)) {
        Spin(drive);
      } else if (spun_ & (1 << drive)) {
        Stop(drive);
      }
    }
  }

  void ApplyMotorsOff() noexcept override {
    SwitchMotorsOff(sys_, Line(), spun_);
    spun_ = 0;
  }
  // Asked again, the driver would start a stopped motor before stopping it.
  void MotorsWentOff() noexcept override { spun_ = 0; }

 public:
  MotorLine Line() const override {
    MotorLine line;
    line.kind = MotorLine::Kind::kDriver;
    line.fd[0] = fd_[0];
    line.fd[1] = fd_[1];
    return line;
  }

 private:
  void Spin(int drive) {
    if (fd_[drive] < 0) throw Unusable(drive, ENODEV);
    floppy_raw_cmd cmd{};
    cmd.flags = FD_RAW_SPIN;  // motor on, wait for spin-up, send nothing to the controller
    cmd.cmd_count = 0;
    // The motor is on from the moment the call starts, whatever it returns, so the stop must follow.
    spun_ |= static_cast<std::uint8_t>(1 << drive);
    int r = sys_.Ioctl(fd_[drive], FDRAWCMD, &cmd);
    if (r < 0) {
      throw std::runtime_error(std::string("hdsweep: the floppy driver cannot spin drive ") +
                               static_cast<char>('A' + drive) + ": " + ErrnoText(-r));
    }
  }

  void Stop(int drive) noexcept {
    SwitchMotorsOff(sys_, Line(), static_cast<std::uint8_t>(1 << drive));
    spun_ &= static_cast<std::uint8_t>(~(1 << drive));
  }

  Syscalls& sys_;
  int fd_[2] = {-1, -1};
  std::uint8_t spun_ = 0;  // drives we spun and have not stopped since
};

}  // namespace

int OpenFloppyDriverDriveA(Syscalls& sys) {
  int fd = sys.Open(kDevice[0], kOpenFlags, 0);
  if (fd < 0) throw Unusable(0, -fd);
  // Asked now, not at the first step: stock kernels lack the raw command and would fail only
  // when Clean is pressed. A command longer than the driver takes is refused before the
  // controller is touched (EINVAL, or EIO while the controller awaits a reset); a driver
  // without the raw command refuses every one.
  floppy_raw_cmd probe{};
  probe.cmd_count = FD_RAW_CMD_FULLSIZE + 1;
  int r = sys.Ioctl(fd, FDRAWCMD, &probe);
  if (r == 0 || r == -EINVAL || r == -EIO) return fd;
  sys.Close(fd);
  if (r == -EOPNOTSUPP || r == -ENOTTY) {
    throw std::runtime_error(
        "hdsweep: cannot use the floppy driver: this kernel's floppy driver has no raw command "
        "(CONFIG_BLK_DEV_FD_RAWCMD is not set, as in stock Debian and Ubuntu kernels); use "
        "HDSWEEP_HARDWARE=ports with the driver unloaded (rmmod floppy), or a kernel or floppy "
        "module built with CONFIG_BLK_DEV_FD_RAWCMD=y");
  }
  throw std::runtime_error(std::string("hdsweep: cannot use the floppy driver: ") + kDevice[0] +
                           ": the raw command: " + ErrnoText(-r));
}

std::unique_ptr<EmulatedBiosHardware> OpenFloppyDriverHardware(Clock& clock, Syscalls& sys,
                                                               std::unique_ptr<TraceSink> trace) {
  int fd0 = OpenFloppyDriverDriveA(sys);
  // The driver makes a device node per drive it found, which stands in for the BIOS's count.
  // Both are opened now, while the program may still have the rights, and so that the guardian
  // holds them too.
  int fd1 = -1;
  if (sys.Access(kDevice[1]) == 0) {
    fd1 = sys.Open(kDevice[1], kOpenFlags, 0);
    if (fd1 < 0) {
      sys.Close(fd0);
      throw Unusable(1, -fd1);
    }
  }
  auto equipment = static_cast<std::uint8_t>(((fd1 >= 0 ? 1 : 0) << 6) | 0x01);
  return std::make_unique<FloppyDriverHardware>(clock, sys, std::move(trace), equipment, fd0, fd1);
}

}  // namespace hs
