#include "platform/hardware/motors_off.h"

#include <linux/fd.h>

#include "platform/hardware/hardware.h"

namespace hs {

void SwitchMotorsOff(Syscalls& sys, const MotorLine& line, std::uint8_t spinning) noexcept {
  const std::uint8_t off = pc::kMotorsOff;
  switch (line.kind) {
    case MotorLine::Kind::kNone: return;
    case MotorLine::Kind::kOutByte: sys.OutByte(off, pc::kDigitalOutputPort); return;
    case MotorLine::Kind::kPortFile: sys.PWrite(line.fd[0], &off, 1, pc::kDigitalOutputPort); return;
    case MotorLine::Kind::kDriver: break;
  }
  for (int drive = 0; drive < 2; ++drive) {
    if (line.fd[drive] < 0 || !(spinning & (1 << drive))) continue;
    floppy_raw_cmd cmd{};
    // A drive spinning for us is already on, so the start of the command changes nothing and
    // NO_MOTOR_AFTER stops it.
    cmd.flags = FD_RAW_NO_MOTOR_AFTER;
    if (spinning == kSpinningUnknown) cmd.flags |= FD_RAW_NO_MOTOR;
    cmd.cmd_count = 0;
    sys.Ioctl(line.fd[drive], FDRAWCMD, &cmd);  // a failure leaves it to the driver's spindown timer
  }
}

}  // namespace hs
