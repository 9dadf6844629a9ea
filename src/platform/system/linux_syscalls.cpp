#include "platform/system/linux_syscalls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace hs {

namespace {
long Result(long r) { return r < 0 ? -errno : r; }
}  // namespace

int LinuxSyscalls::Open(const char* path, int flags, mode_t mode) {
  int r;
  do r = ::open(path, flags, mode);
  while (r < 0 && errno == EINTR);
  return static_cast<int>(Result(r));
}
int LinuxSyscalls::Close(int fd) { return static_cast<int>(Result(::close(fd))); }
int LinuxSyscalls::Ioctl(int fd, unsigned long request, void* arg) {
  // A signal in the floppy driver's spin-up wait makes the driver cancel the command and reset
  // the controller, and return EINTR itself (SA_RESTART cannot help). Signals wait until the
  // call is done, a spin-up at most; the retry covers any EINTR that gets through anyway.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  int r;
  do r = ::ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  int e = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return static_cast<int>(Result(r));
}
long LinuxSyscalls::PRead(int fd, void* buf, std::size_t count, off_t offset) {
  long r;
  do r = ::pread(fd, buf, count, offset);
  while (r < 0 && errno == EINTR);
  return Result(r);
}
long LinuxSyscalls::Write(int fd, const void* buf, std::size_t count) {
  long r;
  do r = ::write(fd, buf, count);
  while (r < 0 && errno == EINTR);
  return Result(r);
}
long LinuxSyscalls::PWrite(int fd, const void* buf, std::size_t count, off_t offset) {
  long r;
  do r = ::pwrite(fd, buf, count, offset);
  while (r < 0 && errno == EINTR);
  return Result(r);
}
long LinuxSyscalls::Read(int fd, void* buf, std::size_t count) {
  long r;
  do r = ::read(fd, buf, count);
  while (r < 0 && errno == EINTR);
  return Result(r);
}
int LinuxSyscalls::Pipe(int fds[2]) { return static_cast<int>(Result(::pipe2(fds, O_CLOEXEC))); }
int LinuxSyscalls::Fork() { return static_cast<int>(Result(::fork())); }
int LinuxSyscalls::WaitPid(int pid) {
  int r;
  do r = ::waitpid(pid, nullptr, 0);
  while (r < 0 && errno == EINTR);
  return static_cast<int>(Result(r));
}
int LinuxSyscalls::Detach() {
  // A Ctrl-C, a hang-up or a kill of the program's process group must not take the guardian along.
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH}) {
    ::signal(sig, SIG_IGN);
  }
  return static_cast<int>(Result(::setsid()));
}
void LinuxSyscalls::Exit(int status) { ::_exit(status); }
int LinuxSyscalls::Access(const char* path) { return static_cast<int>(Result(::access(path, F_OK))); }

#if defined(__x86_64__) || defined(__i386__)
int LinuxSyscalls::IoPermission(unsigned long from, unsigned long count, int turn_on) {
  return static_cast<int>(Result(::ioperm(from, count, turn_on)));
}
void LinuxSyscalls::OutByte(std::uint8_t value, std::uint16_t port) { ::outb(value, port); }
#else
int LinuxSyscalls::IoPermission(unsigned long, unsigned long, int) { return -ENOSYS; }
void LinuxSyscalls::OutByte(std::uint8_t, std::uint16_t) {}
#endif

int LinuxSyscalls::FStat(int fd, struct stat* st) { return static_cast<int>(Result(::fstat(fd, st))); }

int LinuxSyscalls::Poll(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  // EINTR is returned, not retried: a signal is a reason for the caller to look around.
  int r = ::poll(&p, 1, timeout_ms);
  if (r < 0) return -errno;
  return r == 0 ? 0 : p.revents;
}

}  // namespace hs
