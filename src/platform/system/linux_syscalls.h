#pragma once
// The real system calls behind the Syscalls seam.
#include "platform/system/syscalls.h"

namespace hs {

// Every method makes a few system calls at most, all of them async-signal-safe.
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
  int FStat(int fd, struct stat* st) override;
  int Poll(int fd, short events, int timeout_ms) override;
  long PWrite(int fd, const void* buf, std::size_t count, off_t offset) override;
  long Read(int fd, void* buf, std::size_t count) override;
  int Pipe(int fds[2]) override;
  int Fork() override;
  int WaitPid(int pid) override;
  int Detach() override;
  [[noreturn]] void Exit(int status) override;
};

}  // namespace hs
