#pragma once
// The file services' system calls for tests: each is passed on to the real one, and chosen calls
// fail with a chosen errno instead of reaching the system. The calls that decide whether data is
// safe on the medium (open, read, write, fsync, close, rename, unlink, flock, truncate) are logged and can
// fail; the rest of the file services' calls (looking, listing, modes) pass on unlogged. A
// failure is the system's: an EINTR is restarted under the seam's rule like a real one.
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/system/linux_syscalls.h"
#include "testing/strict_syscalls.h"

namespace hs {

class ScriptedFileSyscalls final : public StrictSyscalls {
 public:
  enum class Call { kOpen, kRead, kWrite, kFsync, kClose, kRename, kUnlink, kFlock, kTruncate };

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
  // A folder's O_PATH descriptor reads and writes nothing: it passes on unlogged, named for later.
  int OpenAt(int dir, const char* path, int flags, mode_t mode) override;
  long Read(int fd, void* buf, std::size_t count) override;
  long Write(int fd, const void* buf, std::size_t count) override;
  int Fsync(int fd) override;
  int Close(int fd) override;
  int RenameAt(int from_dir, const char* from, int to_dir, const char* to) override;
  int UnlinkAt(int dir, const char* path) override;
  int Flock(int fd, int operation) override;
  int Truncate(int fd, off_t length) override;

  long Seek(int fd, off_t offset, int whence) override { return real_.Seek(fd, offset, whence); }
  int Fcntl(int fd, int command, int arg) override { return real_.Fcntl(fd, command, arg); }
  int StatAt(int dir, const char* path, struct stat* st, int flags) override {
    return real_.StatAt(dir, path, st, flags);
  }
  int FStat(int fd, struct stat* st) override { return real_.FStat(fd, st); }
  int FChmod(int fd, mode_t mode) override { return real_.FChmod(fd, mode); }
  int FChown(int fd, uid_t owner, gid_t group) override { return real_.FChown(fd, owner, group); }
  int FFileSystemStat(int fd, struct statvfs* st) override { return real_.FFileSystemStat(fd, st); }
  long ReadLinkAt(int dir, const char* path, char* buf, std::size_t size) override {
    return real_.ReadLinkAt(dir, path, buf, size);
  }
  int CurrentFolder(std::string& path) override { return real_.CurrentFolder(path); }
  int ListFolderAt(int dir, const char* path, std::vector<std::string>& names) override {
    return real_.ListFolderAt(dir, path, names);
  }
  int FatAttributesAt(int dir, const char* path, std::uint32_t& attributes) override {
    return real_.FatAttributesAt(dir, path, attributes);
  }
  uid_t EffectiveUser() override { return real_.EffectiveUser(); }
  int ProcessId() override { return real_.ProcessId(); }
  long Random(void* buf, std::size_t count) override { return real_.Random(buf, count); }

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
  // The last part of `path` from `dir`: the folder's own name for ".".
  std::string NameAt(int dir, const char* path) const;

  Syscalls& real_ = RealSyscalls();
  std::vector<Fault> faults_;
  std::map<int, std::string> names_;
  std::set<int> folders_;  // O_PATH descriptors, closed unlogged
  std::vector<std::string> log_;
  std::size_t read_limit_ = 0;
};

}  // namespace hs
