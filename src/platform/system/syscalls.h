#pragma once
// The system calls the hardware and printer back ends make, behind one interface so tests can record them.
// Every call returns its result, or -errno on failure: no errno global is involved, which also
// keeps the emergency motor-off path free of errno clobbering.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace hs {

class Syscalls {
 public:
  virtual ~Syscalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual long PRead(int fd, void* buf, std::size_t count, off_t offset) = 0;
  virtual long Write(int fd, const void* buf, std::size_t count) = 0;
  // 0 if the path exists (F_OK).
  virtual int Access(const char* path) = 0;
  // -ENOSYS where there are no I/O ports (anything but x86).
  virtual int IoPermission(unsigned long from, unsigned long count, int turn_on) = 0;
  virtual void OutByte(std::uint8_t value, std::uint16_t port) = 0;
  // The printer's calls. They have defaults so a double made for the hardware need not answer them.
  virtual int FStat(int /*fd*/, struct stat* /*st*/) { return -ENOSYS; }
  // Waits up to timeout_ms for `events` on fd: the revents seen, 0 on timeout.
  virtual int Poll(int /*fd*/, short /*events*/, int /*timeout_ms*/) { return -ENOSYS; }

  // For /dev/port and the motor guardian. Doubles that never reach them need not override them.
  virtual long PWrite(int, const void*, std::size_t, off_t) { return -ENOSYS; }
  virtual long Read(int, void*, std::size_t) { return -ENOSYS; }
  virtual int Pipe(int fds[2]) { fds[0] = fds[1] = -1; return -ENOSYS; }  // both ends close on exec
  virtual int Fork() { return -ENOSYS; }  // 0 in the child
  virtual int WaitPid(int) { return -ENOSYS; }
  // Leaves the terminal's session and ignores the signals a terminal or a process group sends.
  virtual int Detach() { return -ENOSYS; }
  virtual void Exit(int) {}  // _exit; a double returns
};

}  // namespace hs
