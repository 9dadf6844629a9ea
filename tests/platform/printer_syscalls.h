#pragma once
// Doubles of the system-call seam for the printer's device channel (the hardware's own double
// is tests/support/fake_syscalls.h).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/syscalls.h"
#include "testing/strict_syscalls.h"
#include "testing/fake_clock.h"

namespace hs {

// Notes each call the device channel makes and answers from a script: an errno per call name
// ("open", "fstat", "ioctl", "write", "poll", "close"), the file type fstat reports, and how
// many bytes each write takes (-EAGAIN: none, the device is busy).
class ScriptedSyscalls : public StrictSyscalls {
 public:
  std::vector<std::string> calls;
  std::map<std::string, int> error;  // call name -> errno
  mode_t file_type = S_IFCHR;
  std::vector<long> write_results;   // consumed one per write; when empty a write takes everything
  std::string written;
  FakeClock* clock = nullptr;        // each poll that times out moves it on by its timeout
  int poll_revents = 0;              // what a poll answers; 0: it times out

  int Open(const char* path, int flags, mode_t) override {
    calls.push_back(std::string("open ") + path + ((flags & O_NONBLOCK) ? " nonblock" : " BLOCKING"));
    return Result("open", 3);
  }
  int Close(int fd) override {
    calls.push_back("close " + std::to_string(fd));
    return ClosedAnyway(Result("close", 0));
  }
  int Ioctl(int fd, unsigned long request, void*) override {
    calls.push_back("ioctl " + std::to_string(fd) + " " + std::to_string(request));
    return Result("ioctl", 0);
  }
  long Write(int, const void* buf, std::size_t count) override {
    calls.push_back("write " + std::to_string(count));
    if (int r = Result("write", 0); r < 0) return r;
    long n = static_cast<long>(count);
    if (!write_results.empty()) {
      n = std::min(n, write_results.front());
      write_results.erase(write_results.begin());
    }
    if (n > 0) written.append(static_cast<const char*>(buf), static_cast<std::size_t>(n));
    return n;
  }
  int FStat(int fd, struct stat* st) override {
    calls.push_back("fstat " + std::to_string(fd));
    *st = {};
    st->st_mode = file_type | 0600;
    return Result("fstat", 0);
  }
  int Poll(pollfd* fds, std::size_t, int timeout_ms) override {
    calls.push_back("poll " + std::to_string(timeout_ms));
    if (clock != nullptr && poll_revents == 0) clock->Advance(std::chrono::milliseconds(timeout_ms));
    fds[0].revents = static_cast<short>(poll_revents);
    return Result("poll", poll_revents != 0 ? 1 : 0);
  }

  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

 private:
  int Result(const std::string& name, int ok) {
    auto e = error.find(name);
    return e == error.end() ? ok : -e->second;
  }
};

// The real calls, except that a wait for the device returns at once and moves a fake clock on
// instead: a stalled FIFO is real, the seconds it stalls for are not.
class TimelessSyscalls : public StrictSyscalls {
 public:
  TimelessSyscalls(Syscalls& real, FakeClock& clock) : real_(real), clock_(clock) {}
  int polls = 0;

  int Open(const char* path, int flags, mode_t mode) override { return real_.Open(path, flags, mode); }
  int Close(int fd) override { return real_.Close(fd); }
  int Ioctl(int fd, unsigned long request, void* arg) override { return real_.Ioctl(fd, request, arg); }
  long Write(int fd, const void* buf, std::size_t count) override { return real_.Write(fd, buf, count); }
  int FStat(int fd, struct stat* st) override { return real_.FStat(fd, st); }
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override {
    ++polls;
    clock_.Advance(std::chrono::milliseconds(timeout_ms));
    return real_.Poll(fds, count, 0);
  }

 private:
  Syscalls& real_;
  FakeClock& clock_;
};

}  // namespace hs
