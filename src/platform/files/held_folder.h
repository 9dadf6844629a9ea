#pragma once
// The working folder, held open by one descriptor while the program runs: every name is reached
// from it, so a path of any length the system allows works, and a folder renamed or swapped for
// a link after it was checked does not steer the program's writes elsewhere.
#include <string>

#include "platform/system/linux_syscalls.h"

namespace hs {

class HeldFolder {
 public:
  // Opens `path` (empty: the current folder) one component at a time, so no call is given more
  // than a component, whatever the length of the whole. With `create`, folders missing on the way
  // are made (mkdir -p). A folder that cannot be opened is held as its error, which every use
  // reports; so a services object over a missing folder still answers, with "path not found".
  static HeldFolder Open(Syscalls& sys, const std::string& path, bool create = false);

  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) = delete;
  HeldFolder(const HeldFolder&) = delete;
  ~HeldFolder();

  // The O_PATH descriptor, or -errno of the open that failed.
  int fd() const { return fd_; }
  // The path the user gave, made absolute against the current folder: what messages name. It may
  // lead elsewhere by now; the descriptor does not.
  const std::string& name() const { return name_; }
  Syscalls& sys() const { return *sys_; }

 private:
  HeldFolder(Syscalls& sys, int fd, std::string name) : sys_(&sys), fd_(fd), name_(std::move(name)) {}
  Syscalls* sys_;
  int fd_;
  std::string name_;
};

}  // namespace hs
