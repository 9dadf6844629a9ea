#include <fcntl.h>
#include <linux/fd.h>

#include <stdexcept>

#include "platform/pc_hardware.h"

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
  FloppyDriverHardware(Clock& clock, Syscalls& sys, std::unique_ptr<TraceSink> trace, std::uint8_t equipment, int fd0)
      : EmulatedBiosHardware(clock, std::move(trace), equipment), sys_(sys) {
    fd_[0] = fd0;
    Arm();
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
    for (int drive = 0; drive < 2; ++drive) {
      if (spun_ & (1 << drive)) Stop(drive);
    }
  }

 private:
  void Arm() noexcept { ArmEmergency(this, sys_, false, fd_[0], fd_[1]); }

  void Spin(int drive) {
    if (fd_[drive] < 0) {
      int fd = sys_.Open(kDevice[drive], kOpenFlags, 0);
      if (fd < 0) throw Unusable(drive, -fd);
      fd_[drive] = fd;
      Arm();
    }
    floppy_raw_cmd cmd{};
    cmd.flags = FD_RAW_SPIN;  // motor on, wait for spin-up, send nothing to the controller
    cmd.cmd_count = 0;
    int r = sys_.Ioctl(fd_[drive], FDRAWCMD, &cmd);
    if (r < 0) {
      throw std::runtime_error(std::string("hdsweep: the floppy driver cannot spin drive ") +
                               static_cast<char>('A' + drive) + ": " + ErrnoText(-r));
    }
    spun_ |= static_cast<std::uint8_t>(1 << drive);
  }

  // Failure is ignored: the driver's own spindown timer switches the motor off a little later.
  void Stop(int drive) noexcept {
    floppy_raw_cmd cmd{};
    cmd.flags = FD_RAW_NO_MOTOR | FD_RAW_NO_MOTOR_AFTER;
    cmd.cmd_count = 0;
    sys_.Ioctl(fd_[drive], FDRAWCMD, &cmd);
    spun_ &= static_cast<std::uint8_t>(~(1 << drive));
  }

  Syscalls& sys_;
  int fd_[2] = {-1, -1};
  std::uint8_t spun_ = 0;  // drives we spun and have not stopped since
};

}  // namespace

std::unique_ptr<EmulatedBiosHardware> OpenFloppyDriverHardware(Clock& clock, Syscalls& sys,
                                                               std::unique_ptr<TraceSink> trace) {
  int fd0 = sys.Open(kDevice[0], kOpenFlags, 0);
  if (fd0 < 0) throw Unusable(0, -fd0);
  // The driver makes a device node per drive it found, which stands in for the BIOS's count.
  int drives = 1 + (sys.Access(kDevice[1]) == 0 ? 1 : 0);
  auto equipment = static_cast<std::uint8_t>(((drives - 1) << 6) | 0x01);
  return std::make_unique<FloppyDriverHardware>(clock, sys, std::move(trace), equipment, fd0);
}

}  // namespace hs
