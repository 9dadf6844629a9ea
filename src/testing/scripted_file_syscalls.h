#pragma once
// The file services' system calls for tests: each is passed on to the real one and logged, and
// chosen calls fail with a chosen errno instead of reaching the system.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files/file_syscalls.h"

namespace hs {

class ScriptedFileSyscalls final : public FileSyscalls {
 public:
  enum class Call { kOpen, kRead, kWrite, kFsync, kClose, kRename, kUnlink, kFlock };

  // The `times` calls of `call` after the first `skip` return -error; times < 0: all of them.
  // With `name`, only calls on a path (or a descriptor opened on one) ending in it count.
  ScriptedFileSyscalls& Fail(Call call, int error, int times = 1, int skip = 0, std::string name = {});
  // Reads return at most `bytes` (0: no limit), so a line can be cut across reads.
  void LimitReads(std::size_t bytes) { read_limit_ = bytes; }
  // Runs each time a failure is answered, before it is returned (to raise a signal, say).
  std::function<void(Call)> on_failure;

  // Every call in order: "open NAME", "read NAME", "fsync NAME", "rename FROM TO", ...
  // NAME is the last part of the path; " failed" is added when it returned an error.
  const std::vector<std::string>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

  int Open(const char* path, int flags, mode_t mode) override;
  long Read(int fd, void* buf, std::size_t count) override;
  long Write(int fd, const void* buf, std::size_t count) override;
  int Fsync(int fd) override;
  int Close(int fd) override;
  int Rename(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int Flock(int fd, int operation) override;

 private:
  struct Fault {
    Call call;
    int error;
    int times;
    int skip;
    std::string name;
  };
  // Logs the call; returns -errno when a fault answers it, else 0.
  long Enter(Call call, const std::string& name, const std::string& entry);
  std::string NameOf(int fd) const;

  FileSyscalls& real_ = RealFileSyscalls();
  std::vector<Fault> faults_;
  std::map<int, std::string> names_;
  std::vector<std::string> log_;
  std::size_t read_limit_ = 0;
};

}  // namespace hs
