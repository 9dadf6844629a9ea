/*
 * Puts the logged calls through Enter before the real system call. Enter writes the log line and
 * searches the scripted faults: a negative answer goes straight back and the system is not
 * reached, while 0 lets the call through. The opens record a name for each descriptor they get,
 * and later calls on it use that name for the log and for matching faults. Under
 * RestartInterrupted each try passes Enter again, so a scripted EINTR leaves its own log line.
 */
#include "scripted_file_syscalls.h"

#include <fcntl.h>

#include <algorithm>

namespace hs {
namespace {

const char* CallName(ScriptedFileSyscalls::Call call) {
  using Call = ScriptedFileSyscalls::Call;
  switch (call) {
    case Call::kOpen: return "open";
    case Call::kRead: return "read";
    case Call::kWrite: return "write";
    case Call::kFsync: return "fsync";
    case Call::kClose: return "close";
    case Call::kRename: return "rename";
    case Call::kUnlink: return "unlink";
    case Call::kFlock: return "flock";
    case Call::kTruncate: return "truncate";
  }
  return "?";
}

std::string Leaf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The size check must come first: the subtraction is unsigned and would wrap for a tail longer
// than `s`.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ScriptedFileSyscalls& ScriptedFileSyscalls::Fail(Call call, int error, int times, int skip, std::string name) {
  faults_.push_back({call, error, times, skip, std::move(name)});
  return *this;
}

std::string ScriptedFileSyscalls::NameOf(int fd) const {
  auto it = names_.find(fd);
  return it == names_.end() ? "fd" + std::to_string(fd) : it->second;
}

long ScriptedFileSyscalls::Enter(Call call, const std::string& name, const std::string& entry) {
  log_.push_back(std::string(CallName(call)) + " " + entry);
  // Faults are tried in the order they were added, and the first to answer ends the search, so
  // later ones do not count that call. With times 1 and skip 2, the first two calls bring skip to
  // 0, the third fails and brings times to 0, and the fourth passes.
  for (Fault& f : faults_) {
    if (f.call != call || f.times == 0 || (!f.name.empty() && !EndsWith(name, f.name))) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    // A negative count is left alone and never runs out, so an EINTR fault needs a finite count or
    // its restarts would not end.
    if (f.times > 0) --f.times;
    log_.back() += " failed";
    if (on_failure) on_failure(call);
    return -f.error;
  }
  return 0;
}

int ScriptedFileSyscalls::Open(const char* path, int flags, mode_t mode) {
  return RestartInterrupted([&] {
    // Faults are matched against the whole path here, while the log gets only its last part.
    if (long e = Enter(Call::kOpen, path, Leaf(path))) return static_cast<int>(e);
    int fd = real_.Open(path, flags, mode);
    if (fd >= 0) names_[fd] = Leaf(path);
    else log_.back() += " failed";
    return fd;
  });
}

std::string ScriptedFileSyscalls::NameAt(int dir, const char* path) const {
  const std::string leaf = Leaf(path);
  // A folder opened as "." through its own descriptor keeps its name in the log; from the working
  // folder "." stays as it is.
  return leaf == "." && dir != AT_FDCWD ? NameOf(dir) : leaf;
}

int ScriptedFileSyscalls::OpenAt(int dir, const char* path, int flags, mode_t mode) {
  const std::string name = NameAt(dir, path);
  if ((flags & O_PATH) != 0) {
    const int fd = real_.OpenAt(dir, path, flags, mode);
    if (fd >= 0) {
      names_[fd] = name;
      folders_.insert(fd);
    }
    return fd;
  }
  return RestartInterrupted([&] {
    if (long e = Enter(Call::kOpen, name, name)) return static_cast<int>(e);
    int fd = real_.OpenAt(dir, path, flags, mode);
    if (fd >= 0) names_[fd] = name;
    else log_.back() += " failed";
    return fd;
  });
}

long ScriptedFileSyscalls::Read(int fd, void* buf, std::size_t count) {
  return RestartInterrupted([&] {
    if (long e = Enter(Call::kRead, NameOf(fd), NameOf(fd))) return e;
    return real_.Read(fd, buf, read_limit_ ? std::min(count, read_limit_) : count);
  });
}

long ScriptedFileSyscalls::Write(int fd, const void* buf, std::size_t count) {
  return RestartInterrupted([&] {
    if (long e = Enter(Call::kWrite, NameOf(fd), NameOf(fd))) return e;
    return real_.Write(fd, buf, count);
  });
}

int ScriptedFileSyscalls::Fsync(int fd) {
  return RestartInterrupted([&] {
    if (long e = Enter(Call::kFsync, NameOf(fd), NameOf(fd))) return static_cast<int>(e);
    return real_.Fsync(fd);
  });
}

// Not restarted on EINTR: Linux has released the descriptor by then, and a second close could hit
// a reused number.
int ScriptedFileSyscalls::Close(int fd) {
  const std::string name = NameOf(fd);
  if (folders_.erase(fd) == 0) {
    if (long e = Enter(Call::kClose, name, name)) return static_cast<int>(e);
  }
  // Forgotten before the real close frees the number for reuse.
  names_.erase(fd);
  return real_.Close(fd);
}

int ScriptedFileSyscalls::RenameAt(int from_dir, const char* from, int to_dir, const char* to) {
  return RestartInterrupted([&] {
    // Only the new name is matched against faults, though both are logged.
    if (long e = Enter(Call::kRename, to, NameAt(from_dir, from) + " " + NameAt(to_dir, to))) return static_cast<int>(e);
    return real_.RenameAt(from_dir, from, to_dir, to);
  });
}

int ScriptedFileSyscalls::UnlinkAt(int dir, const char* path) {
  return RestartInterrupted([&] {
    if (long e = Enter(Call::kUnlink, path, NameAt(dir, path))) return static_cast<int>(e);
    return real_.UnlinkAt(dir, path);
  });
}

int ScriptedFileSyscalls::Truncate(int fd, off_t length) {
  return RestartInterrupted([&] {
    if (long e = Enter(Call::kTruncate, NameOf(fd), NameOf(fd))) return static_cast<int>(e);
    return real_.Truncate(fd, length);
  });
}

int ScriptedFileSyscalls::Flock(int fd, int operation) {
  return RestartInterrupted([&] {
    if (long e = Enter(Call::kFlock, NameOf(fd), NameOf(fd))) return static_cast<int>(e);
    return real_.Flock(fd, operation);
  });
}

}  // namespace hs
