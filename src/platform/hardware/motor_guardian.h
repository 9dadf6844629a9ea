#pragma once
// On the ports back end nothing but this program can switch a motor off, so a kill -9 or the
// OOM killer mid-step would leave the drive spinning until power-off. The guardian is a small
// process forked with the back end: it inherits the port access and holds the read end of a
// pipe. When the pipe closes without a word from the program, it writes the motors-off value,
// adds the motor-off line to the trace and exits.
#include <memory>

#include "platform/system/clock.h"
#include "platform/hardware/pc_hardware.h"
#include "platform/system/syscalls.h"

namespace hs {

// How the guardian reaches the digital output register and the trace.
struct GuardianTarget {
  int port_fd = -1;             // /dev/port, or -1 for outb
  TraceSink* trace = nullptr;   // may be null
  Clock::TimePoint origin{};    // the back end's trace origin
};

class MotorGuardian {
 public:
  // Forks the guardian. Throws std::runtime_error with a message ready for stderr.
  static std::unique_ptr<MotorGuardian> Start(Syscalls& sys, Clock& clock, const GuardianTarget& target);
  // Tells the guardian the motors are off, so it leaves quietly, and reaps it.
  ~MotorGuardian();
  MotorGuardian(const MotorGuardian&) = delete;
  MotorGuardian& operator=(const MotorGuardian&) = delete;

 private:
  MotorGuardian(Syscalls& sys, int pid, int fd) : sys_(sys), pid_(pid), fd_(fd) {}
  Syscalls& sys_;
  int pid_;
  int fd_;  // write end
};

// The byte the program sends before closing: it switched the motors off itself.
constexpr char kGuardianStandDown = 'D';

// The guardian's whole life once forked: waits for the pipe to close, then acts unless it was
// told to stand down. Returns when done; the caller exits.
void GuardMotors(Syscalls& sys, Clock& clock, int pipe_fd, const GuardianTarget& target) noexcept;

}  // namespace hs
