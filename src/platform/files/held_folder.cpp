#include "platform/files/held_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

namespace hs {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::string ShownName(Syscalls& sys, const std::string& path) {
  std::string name = path;
  if (path.empty() || path[0] != '/') {
    std::string here;
    if (sys.CurrentFolder(here) == 0) {
      name = path.empty() ? here : here + (here.back() == '/' ? "" : "/") + path;
    } else if (path.empty()) {
      name.assign(1, '.');  // deleted or unreachable: it still works, and holds no files
    }
  }
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// Walks `path` from the root or the current folder: the descriptor of its last folder, or -errno.
int Walk(Syscalls& sys, const std::string& path, bool create) {
  int at = sys.OpenAt(AT_FDCWD, !path.empty() && path[0] == '/' ? "/" : ".", kFolderFlags, 0);
  for (std::size_t from = 0; at >= 0 && from < path.size();) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    const std::string part = path.substr(from, to - from);
    from = to + 1;
    if (part.empty()) continue;
    if (create && part != "." && part != "..") {
      if (const int r = sys.MakeFolderAt(at, part.c_str(), 0777); r != 0 && r != -EEXIST) {
        sys.Close(at);
        return r;
      }
    }
    const int next = sys.OpenAt(at, part.c_str(), kFolderFlags, 0);
    sys.Close(at);
    at = next;
  }
  if (at < 0) return at;
  // O_PATH alone asks for no permission on the folder itself; "." asks for the search permission
  // that reaching its files needs, so a folder that cannot be entered is refused here, up front.
  const int entered = sys.OpenAt(at, ".", kFolderFlags, 0);
  sys.Close(at);
  return entered;
}

}  // namespace

HeldFolder HeldFolder::Open(Syscalls& sys, const std::string& path, bool create) {
  const int fd = Walk(sys, path, create);
  return HeldFolder(sys, fd, ShownName(sys, path));
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : sys_(other.sys_), fd_(std::exchange(other.fd_, -EBADF)), name_(std::move(other.name_)) {}

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) sys_->Close(fd_);
}

}  // namespace hs
