#pragma once
// The system calls the hardware back ends make, behind one interface so tests can record them.
// Every call returns its result, or -errno on failure: no errno global is involved, which also
// keeps the emergency motor-off path free of errno clobbering.
#include <sys/types.h>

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
};

// The real thing. Every method is a single system call, so all of them are async-signal-safe.
class LinuxSyscalls final : public Syscalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  long PRead(int fd, void* buf, std::size_t count, off_t offset) override;
  long Write(int fd, const void* buf, std::size_t count) override;
  int Access(const char* path) override;
  int IoPermission(unsigned long from, unsigned long count, int turn_on) override;
  void OutByte(std::uint8_t value, std::uint16_t port) override;
};

}  // namespace hs
