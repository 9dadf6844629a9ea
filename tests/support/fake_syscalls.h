#pragma once
// A Syscalls double for the hardware back ends: records every call in order, as text, and
// answers from small tables of files, errors and scripted results.
#include <linux/fd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/syscalls.h"
#include "testing/strict_syscalls.h"

namespace hs::support {

inline std::string Hex(long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%#lx", v);
  return buf;
}
inline std::string OpenCall(const std::string& path, int flags) { return "open " + path + " flags=" + Hex(flags); }
inline std::string RawCmd(int fd, int flags) {
  return "ioctl fd=" + std::to_string(fd) + " FDRAWCMD flags=" + Hex(flags) + " cmd_count=0";
}
// The start-up question whether the driver has the raw command: a command too long to take.
constexpr int kProbeCount = FD_RAW_CMD_FULLSIZE + 1;
inline std::string ProbeCall(int fd) {
  return "ioctl fd=" + std::to_string(fd) + " FDRAWCMD probe cmd_count=" + std::to_string(kProbeCount);
}
inline std::string OutB(std::uint8_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "outb %02X 03F2", value);
  return buf;
}
inline std::string PWriteCall(int fd, std::uint8_t value, long offset) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "pwrite fd=%d %02X @%#lx", fd, value, offset);
  return buf;
}

class FakeSyscalls final : public StrictSyscalls {
 public:
  std::vector<std::string> calls;
  std::map<std::string, int> open_error;  // path -> errno
  std::set<std::string> existing;         // for Access
  std::map<off_t, std::uint8_t> dev_mem;
  int ioctl_error = 0;                    // every raw command but the probe
  std::deque<int> ioctl_results;          // taken first, one per raw command but the probe
  int probe_result = -EINVAL;             // what a driver with the raw command answers
  int ioperm_error = 0;
  int pread_error = 0;
  std::map<int, std::string> written;  // fd -> bytes
  int pipe_error = 0;
  int fork_result = 100;               // the child's pid; 0 runs the child's side here
  std::deque<std::string> reads;       // one per Read; "" is end of file. Empty: end of file
  int exits = 0;

  int Open(const char* path, int flags, mode_t) override {
    calls.push_back(OpenCall(path, flags));
    auto e = open_error.find(path);
    if (e != open_error.end()) return -e->second;
    return NewFd(path);
  }
  int Close(int fd) override {
    calls.push_back("close fd=" + std::to_string(fd));
    return paths_.erase(fd) ? 0 : -EBADF;
  }
  int Ioctl(int fd, unsigned long request, void* arg) override {
    if (request != FDRAWCMD) {
      calls.push_back("ioctl fd=" + std::to_string(fd) + " request=" + Hex(static_cast<long>(request)));
      return ioctl_error ? -ioctl_error : 0;
    }
    auto* cmd = static_cast<floppy_raw_cmd*>(arg);
    if (cmd->cmd_count == kProbeCount && cmd->flags == 0) {
      calls.push_back(ProbeCall(fd));
      return probe_result;
    }
    calls.push_back(RawCmd(fd, static_cast<int>(cmd->flags)) +
                    (cmd->cmd_count == 0 ? "" : " BAD count " + std::to_string(cmd->cmd_count)));
    if (!ioctl_results.empty()) {
      int r = ioctl_results.front();
      ioctl_results.pop_front();
      return r;
    }
    return ioctl_error ? -ioctl_error : 0;
  }
  long PRead(int fd, void* buf, std::size_t count, off_t offset) override {
    calls.push_back("pread fd=" + std::to_string(fd) + " " + std::to_string(count) + " @" + Hex(offset));
    if (pread_error) return -pread_error;
    if (paths_[fd] != "/dev/mem" || !dev_mem.count(offset)) return 0;
    *static_cast<std::uint8_t*>(buf) = dev_mem[offset];
    return 1;
  }
  long Write(int fd, const void* buf, std::size_t count) override {
    std::string data(static_cast<const char*>(buf), count);
    calls.push_back("write fd=" + std::to_string(fd) + " " + data);
    written[fd] += data;
    return static_cast<long>(count);
  }
  int Access(const char* path) override {
    calls.push_back(std::string("access ") + path);
    return existing.count(path) ? 0 : -ENOENT;
  }
  int IoPermission(unsigned long from, unsigned long count, int on) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ioperm %04lX %lu %d", from, count, on);
    calls.push_back(buf);
    return ioperm_error ? -ioperm_error : 0;
  }
  void OutByte(std::uint8_t value, std::uint16_t port) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "outb %02X %04X", value, port);
    calls.push_back(buf);
  }
  long PWrite(int fd, const void* buf, std::size_t count, off_t offset) override {
    calls.push_back(PWriteCall(fd, count ? *static_cast<const std::uint8_t*>(buf) : 0, offset) +
                    (count == 1 ? "" : " BAD count " + std::to_string(count)));
    return static_cast<long>(count);
  }
  long Read(int fd, void* buf, std::size_t count) override {
    calls.push_back("read fd=" + std::to_string(fd));
    if (reads.empty()) return 0;
    std::string data = reads.front();
    reads.pop_front();
    if (data.size() > count) data.resize(count);
    data.copy(static_cast<char*>(buf), data.size());
    return static_cast<long>(data.size());
  }
  int Pipe(int fds[2]) override {
    calls.push_back("pipe");
    if (pipe_error) return -pipe_error;
    fds[0] = NewFd("pipe read end");
    fds[1] = NewFd("pipe write end");
    return 0;
  }
  int Fork() override {
    calls.push_back("fork");
    return fork_result;
  }
  int WaitPid(int pid) override {
    calls.push_back("waitpid " + std::to_string(pid));
    return pid;
  }
  int Detach() override {
    calls.push_back("detach");
    return 0;
  }
  void Exit(int status) override {
    calls.push_back("exit " + std::to_string(status));
    ++exits;
  }

  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
  std::size_t OpenFds() const { return paths_.size(); }

 private:
  int NewFd(const std::string& path) {
    int fd = next_fd_++;
    paths_[fd] = path;
    return fd;
  }
  int next_fd_ = 3;
  std::map<int, std::string> paths_;
};

}  // namespace hs::support
