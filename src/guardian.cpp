// hs-motor-guard: keeps the floppy motor-off countdown for a running Headsweep. Started by the
// program only, with its descriptors at fixed numbers:
//
//   hs-motor-guard none|outb|port|driver ORIGIN_NS
//
// 3 the socket to the program, 4 the port trace (if any), 5 and 6 the motor line's devices,
// 7 the expiry's timer, which the program sets too, 8 the count of its motor-offs at an expiry,
// which the program reads.
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "platform/hardware/motor_guardian.h"
#include "platform/system/clock.h"
#include "platform/system/linux_syscalls.h"

int main(int argc, char** argv) {
  hs::LinuxSyscalls sys;
  hs::SystemClock clock;
  if (argc != 3) return 2;
  // The program starts it with every signal blocked, and they stay blocked across the exec:
  // ignoring them now drops any that came meanwhile, before they are let in.
  sys.Detach();
  // The last process the OOM killer should pick: it is what stops a motor when memory runs out.
  // Only root may lower it; elsewhere it stays as it is.
  if (int fd = sys.Open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC, 0); fd >= 0) {
    sys.Write(fd, "-1000", 5);
    sys.Close(fd);
  }
  hs::GuardianSetup setup;
  const char* kind = argv[1];
  struct stat st;
  auto open_fd = [&](int fd) { return sys.FStat(fd, &st) == 0 ? fd : -1; };
  if (std::strcmp(kind, "outb") == 0) {
    setup.line.kind = hs::MotorLine::Kind::kOutByte;
  } else if (std::strcmp(kind, "port") == 0) {
    setup.line.kind = hs::MotorLine::Kind::kPortFile;
  } else if (std::strcmp(kind, "driver") == 0) {
    setup.line.kind = hs::MotorLine::Kind::kDriver;
  } else if (std::strcmp(kind, "none") != 0) {
    return 2;
  }
  if (setup.line.kind != hs::MotorLine::Kind::kNone && setup.line.kind != hs::MotorLine::Kind::kOutByte) {
    setup.line.fd[0] = open_fd(hs::guardian_fd::kDevice);
    setup.line.fd[1] = open_fd(hs::guardian_fd::kDevice + 1);
  }
  setup.trace_fd = open_fd(hs::guardian_fd::kTrace);
  setup.timer_fd = open_fd(hs::guardian_fd::kTimer);
  setup.off_count_fd = open_fd(hs::guardian_fd::kOffCount);
  setup.origin = hs::Clock::TimePoint(hs::Clock::Duration(std::strtoll(argv[2], nullptr, 10)));
  // The port access (ioperm) and the open devices came with the exec; no capability is needed
  // to use them, so none is kept.
  sys.DropCapabilities();
  hs::GuardMotors(sys, clock, hs::guardian_fd::kSocket, setup);
  return 0;
}
