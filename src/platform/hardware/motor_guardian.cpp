#include "platform/hardware/motor_guardian.h"

#include <stdexcept>

namespace hs {

void GuardMotors(Syscalls& sys, Clock& clock, int pipe_fd, const GuardianTarget& target) noexcept {
  bool stand_down = false;
  char buf[16];
  for (;;) {
    long n = sys.Read(pipe_fd, buf, sizeof buf);
    if (n <= 0) break;  // end of file, or the pipe is gone: either way the program is
    stand_down = buf[n - 1] == kGuardianStandDown;
  }
  if (stand_down) return;
  const std::uint8_t off = pc::kMotorsOff;
  if (target.port_fd >= 0) {
    sys.PWrite(target.port_fd, &off, 1, pc::kDigitalOutputPort);
  } else {
    sys.OutByte(off, pc::kDigitalOutputPort);
  }
  if (target.trace) WriteTraceLine(*target.trace, clock.Now() - target.origin, "motor-off", 4, pc::kDigitalOutputPort, off);
}

std::unique_ptr<MotorGuardian> MotorGuardian::Start(Syscalls& sys, Clock& clock, const GuardianTarget& target) {
  int fds[2];
  int r = sys.Pipe(fds);
  if (r < 0) throw std::runtime_error("hdsweep: cannot start the motor guardian: pipe: " + ErrnoText(-r));
  int pid = sys.Fork();
  if (pid < 0) {
    sys.Close(fds[0]);
    sys.Close(fds[1]);
    throw std::runtime_error("hdsweep: cannot start the motor guardian: fork: " + ErrnoText(-pid));
  }
  if (pid == 0) {
    // Its own copy of the write end would keep the pipe open for ever.
    sys.Close(fds[1]);
    sys.Detach();
    GuardMotors(sys, clock, fds[0], target);
    sys.Exit(0);
    return nullptr;  // only a double's Exit returns
  }
  sys.Close(fds[0]);
  return std::unique_ptr<MotorGuardian>(new MotorGuardian(sys, pid, fds[1]));
}

MotorGuardian::~MotorGuardian() {
  sys_.Write(fd_, &kGuardianStandDown, 1);
  sys_.Close(fd_);
  sys_.WaitPid(pid_);
}

}  // namespace hs
