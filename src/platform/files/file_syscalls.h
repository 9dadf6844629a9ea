#pragma once
// The system calls of the file services that decide whether data is safe on the medium, behind
// one interface so tests can watch their order and fail any of them. Each returns its result, or
// -errno; none retries EINTR, which the caller handles.
#include <sys/types.h>

#include <cstddef>

namespace hs {

class FileSyscalls {
 public:
  virtual ~FileSyscalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual long Read(int fd, void* buf, std::size_t count) = 0;
  virtual long Write(int fd, const void* buf, std::size_t count) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int Flock(int fd, int operation) = 0;
};

// The real calls, one system call each.
FileSyscalls& RealFileSyscalls();

}  // namespace hs
