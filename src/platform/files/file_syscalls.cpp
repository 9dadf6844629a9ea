/*
 * Performs each file operation as a single Linux system call and hands failures back as return
 * values, so callers need not read errno. The class keeps no state, which lets one static instance
 * serve every caller.
 */
#include "platform/files/file_syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hs {
namespace {

// Reads errno straight after the call, before anything else can change it: a missing path makes
// open return -1 with ENOENT (2), giving -2.
long Result(long r) { return r < 0 ? -errno : r; }

class LinuxFileSyscalls final : public FileSyscalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return static_cast<int>(Result(::open(path, flags, mode)));
  }
  long Read(int fd, void* buf, std::size_t count) override { return Result(::read(fd, buf, count)); }
  long Write(int fd, const void* buf, std::size_t count) override { return Result(::write(fd, buf, count)); }
  int Fsync(int fd) override { return static_cast<int>(Result(::fsync(fd))); }
  int Close(int fd) override { return static_cast<int>(Result(::close(fd))); }
  int Rename(const char* from, const char* to) override { return static_cast<int>(Result(::rename(from, to))); }
  int Unlink(const char* path) override { return static_cast<int>(Result(::unlink(path))); }
  int Flock(int fd, int operation) override { return static_cast<int>(Result(::flock(fd, operation))); }
};

}  // namespace

FileSyscalls& RealFileSyscalls() {
  static LinuxFileSyscalls real;
  return real;
}

}  // namespace hs
