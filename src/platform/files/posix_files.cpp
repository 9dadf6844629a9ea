#include "platform/files/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system/errors.h"
#include "platform/files/posix_text_file.h"

namespace hs {

std::int32_t SaturateFreeBytes(std::uint64_t blocks, std::uint64_t block_size) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (block_size != 0 && blocks > kMax / block_size) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(std::min(blocks * block_size, kMax));
}

namespace {

class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string Join(const std::string& dir, const std::string& leaf) {
  if (!dir.empty() && dir.back() == '/') return dir + leaf;
  return dir + "/" + leaf;
}

// Where a name points: the directory to search, the directory part as the caller wrote it,
// and the last component, whose letter case is matched loosely.
struct Location {
  std::string dir;
  std::string prefix;
  std::string leaf;
  std::string PathOf(const std::string& on_disk) const { return Join(dir, on_disk); }
};

Location Locate(const std::string& base, const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) throw DosError(err::kBadFileName);
  Location loc;
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    loc.dir = base;
    loc.leaf = name;
  } else {
    loc.prefix = name.substr(0, slash + 1);
    loc.leaf = name.substr(slash + 1);
    loc.dir = name[0] == '/' ? loc.prefix : Join(base, loc.prefix);
  }
  if (loc.leaf.empty()) throw DosError(err::kBadFileName);
  return loc;
}

enum class Kind { kMissing, kVisible, kHidden, kOther };

Kind Examine(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Kind::kMissing;
  // Only regular files are opened here: opening a device can have side effects.
  if (!S_ISREG(st.st_mode)) return Kind::kOther;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Kind::kVisible;  // unreadable: Open reports that properly
  FdGuard guard(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Kind::kOther;
  std::uint32_t attrs = 0;
  // Fails with ENOTTY off FAT, where nothing is hidden.
  if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attrs) == 0 && (attrs & (ATTR_HIDDEN | ATTR_SYS)) != 0) {
    return Kind::kHidden;
  }
  return Kind::kVisible;
}

// The on-disk name of the first visible regular file matching loc.leaf, exact case first.
// The directory is listed even for an exact match so a case-folding file system still
// yields the stored spelling.
std::optional<std::string> FindIn(const Location& loc) {
  DIR* d = ::opendir(loc.dir.c_str());
  if (d == nullptr) {
    int e = errno;
    if (e == EACCES) {  // not listable, but the name itself may still be reachable
      if (Examine(loc.PathOf(loc.leaf)) == Kind::kVisible) return loc.leaf;
      return std::nullopt;
    }
    ThrowErrno(e, true);
  }
  bool exact = false;
  std::vector<std::string> others;
  for (;;) {
    errno = 0;
    dirent* ent = ::readdir(d);
    if (ent == nullptr) break;
    std::string_view entry(ent->d_name);
    if (entry == loc.leaf) {
      exact = true;
    } else if (SameIgnoringCase(entry, loc.leaf)) {
      others.emplace_back(entry);
    }
  }
  int e = errno;
  ::closedir(d);
  if (e != 0) ThrowErrno(e, true);

  if (exact && Examine(loc.PathOf(loc.leaf)) == Kind::kVisible) return loc.leaf;
  std::sort(others.begin(), others.end());  // readdir order is arbitrary; keep the choice stable
  for (const std::string& other : others) {
    if (Examine(loc.PathOf(other)) == Kind::kVisible) return other;
  }
  return std::nullopt;
}

// The on-disk name to write to: an existing match, else the name as given. Refuses to write
// over something that is not an ordinary visible file.
std::string ResolveForWrite(const Location& loc) {
  if (auto found = FindIn(loc)) return *found;
  switch (Examine(loc.PathOf(loc.leaf))) {
    case Kind::kOther:
    case Kind::kHidden: throw DosError(err::kPathFileAccessError);
    default: return loc.leaf;
  }
}

std::string CurrentWorkingDirectory() {
  std::vector<char> buf(256);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) ThrowErrno(errno, true);
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// A descriptor from the system-call seam, closed through it.
class SysFd {
 public:
  SysFd(FileSyscalls& sys, int fd) : sys_(sys), fd_(fd) {}
  ~SysFd() {
    if (fd_ >= 0) sys_.Close(fd_);
  }
  SysFd(const SysFd&) = delete;
  SysFd& operator=(const SysFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  FileSyscalls& sys_;
  int fd_;
};

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where writing `path` really lands. A link is followed only under the kernel's
// protected-symlinks rule: it belongs to us or to the owner of its folder; so a link planted in
// a shared folder cannot steer our writes into someone else's file.
std::string FollowSafely(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    const std::string folder = FolderOf(path);
    struct stat dir;
    if (::stat(folder.c_str(), &dir) != 0) ThrowErrno(errno, true);
    if (link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) throw DosError(err::kPathFileAccessError);
    std::vector<char> buf(4096);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) ThrowErrno(errno);
    if (static_cast<std::size_t>(n) == buf.size()) throw DosError(err::kBadFileName);
    std::string target(buf.data(), static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : Join(folder, target);
  }
  throw DosError(err::kPathFileAccessError);  // a loop of links
}

// An 8.3 name no other write shares: "HS" and six random letters or digits, ".$$$".
std::string UniqueTempName() {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::uint64_t counter = 0;
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    std::uint64_t mix = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                        static_cast<std::uint64_t>(::time(nullptr));
    for (auto& b : bytes) b = static_cast<unsigned char>(mix >>= 5);
  }
  std::string name = "HS";
  for (unsigned char b : bytes) name.push_back(kChars[b % 36]);
  return name + ".$$$";
}

// Creates a temporary file of our own in `folder`; -errno when none can be made.
int CreateTemp(FileSyscalls& sys, const std::string& folder, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = Join(folder, UniqueTempName());
    int fd = sys.Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd == -EEXIST) continue;  // someone else's: never touched
    if (fd >= 0) path = candidate;
    return fd;
  }
  return -EEXIST;
}

void Sync(FileSyscalls& sys, int fd) {
  for (;;) {
    int r = sys.Fsync(fd);
    if (r == 0 || r == -EINVAL) return;
    if (r != -EINTR) ThrowErrno(-r);
    RetryUnlessEnding();
  }
}

void CloseChecked(FileSyscalls& sys, int fd) {
  int r = sys.Close(fd);
  if (r < 0 && r != -EINTR) ThrowErrno(-r);
}

class FolderLock final : public FileLock {
 public:
  FolderLock(FileSyscalls& sys, int fd) : sys_(sys), fd_(fd) {}
  ~FolderLock() override {
    if (fd_ < 0) return;
    sys_.Flock(fd_, LOCK_UN);
    sys_.Close(fd_);
  }

 private:
  FileSyscalls& sys_;
  int fd_;
};

}  // namespace

PosixFileServices::PosixFileServices(std::string directory, FileSyscalls& sys)
    : dir_(std::move(directory)), sys_(&sys) {
  if (dir_.empty()) {
    try {
      dir_ = CurrentWorkingDirectory();
    } catch (const DosError&) {
      dir_.assign(1, '.');  // deleted or unreachable: it still resolves names, and holds no files
    }
  } else if (dir_[0] != '/') {
    dir_ = Join(CurrentWorkingDirectory(), dir_);
  }
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

std::string PosixFileServices::CurrentDirectory() { return dir_; }

std::optional<std::string> PosixFileServices::FindFile(const std::string& name) {
  Location loc = Locate(dir_, name);
  if (auto found = FindIn(loc)) return loc.prefix + *found;
  return std::nullopt;
}

std::unique_ptr<TextFile> PosixFileServices::Open(const std::string& name, OpenMode mode) {
  Location loc = Locate(dir_, name);
  std::string leaf;
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // a FIFO must not hang the open
  if (mode == OpenMode::kInput) {
    auto found = FindIn(loc);
    if (!found) {
      if (Examine(loc.PathOf(loc.leaf)) == Kind::kOther) throw DosError(err::kPathFileAccessError);
      throw DosError(err::kFileNotFound);
    }
    leaf = *found;
    flags |= O_RDONLY;
  } else {
    leaf = ResolveForWrite(loc);
    flags |= O_WRONLY | O_CREAT | O_NOFOLLOW | (mode == OpenMode::kOutput ? O_TRUNC : O_APPEND);
  }
  const std::string path = mode == OpenMode::kInput ? loc.PathOf(leaf) : FollowSafely(loc.PathOf(leaf));
  int fd = sys_->Open(path.c_str(), flags, 0666);
  // When creating, ENOENT can only mean a missing directory.
  if (fd < 0) ThrowErrno(-fd, mode != OpenMode::kInput);
  SysFd guard(*sys_, fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st.st_mode)) throw DosError(err::kPathFileAccessError);  // swapped since the lookup
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) ThrowErrno(errno);
  return MakePosixTextFile(*sys_, guard.release(), mode);
}

void PosixFileServices::ReplaceFile(const std::string& name, const std::vector<std::string>& lines) {
  Location loc = Locate(dir_, name);
  // A permitted link stays a link: the file it leads to is the one replaced.
  const std::string target = FollowSafely(loc.PathOf(ResolveForWrite(loc)));
  const std::string folder = FolderOf(target);

  std::string content;
  for (const std::string& line : lines) content.append(line).append("\r\n");

  // A file the user cannot write is reported, not replaced.
  int old_fd = sys_->Open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (old_fd < 0 && old_fd != -ENOENT) ThrowErrno(-old_fd);
  SysFd old_file(*sys_, old_fd);
  struct stat old_st {};
  if (old_fd >= 0) {
    if (::fstat(old_fd, &old_st) != 0) ThrowErrno(errno);
    if (!S_ISREG(old_st.st_mode)) throw DosError(err::kPathFileAccessError);
    // Read-only by its mode even where the mode does not bind (root): write-protected, as on DOS.
    if ((old_st.st_mode & 0222) == 0) throw DosError(err::kPathFileAccessError);
  }

  std::string temp;
  int fd = CreateTemp(*sys_, folder, temp);
  if (fd < 0) {
    if (old_fd < 0 || (fd != -EACCES && fd != -EPERM)) ThrowErrno(-fd, true);
    // No temporary file can be made here, but the file itself is writable: write it in place.
    if (::ftruncate(old_fd, 0) != 0) ThrowErrno(errno);
    WriteAll(*sys_, old_fd, content);
    Sync(*sys_, old_fd);
    CloseChecked(*sys_, old_file.release());
    return;
  }
  try {
    SysFd guard(*sys_, fd);
    if (old_fd >= 0) {  // best effort: the new file keeps the old one's mode and owner
      ::fchmod(fd, old_st.st_mode & 07777);
      [[maybe_unused]] int r = ::fchown(fd, old_st.st_uid, old_st.st_gid);
    }
    WriteAll(*sys_, fd, content);
    Sync(*sys_, fd);
    CloseChecked(*sys_, guard.release());
    int r = sys_->Rename(temp.c_str(), target.c_str());
    if (r < 0) ThrowErrno(-r);
  } catch (const DosError&) {
    sys_->Unlink(temp.c_str());  // ours: created exclusively just now
    throw;
  }
  // The rename is only durable once the folder itself is on the medium.
  int dfd = sys_->Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    SysFd guard(*sys_, dfd);
    Sync(*sys_, dfd);
  }
}

std::unique_ptr<FileLock> PosixFileServices::LockForRecording() {
  int fd = sys_->Open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) ThrowErrno(-fd, true);
  SysFd guard(*sys_, fd);
  for (;;) {
    int r = sys_->Flock(fd, LOCK_EX);
    if (r == 0) break;
    // A file system without locks is used as before, unlocked.
    if (r == -ENOLCK || r == -EOPNOTSUPP) return std::make_unique<FileLock>();
    if (r != -EINTR) ThrowErrno(-r);
    RetryUnlessEnding();
  }
  return std::make_unique<FolderLock>(*sys_, guard.release());
}

std::int32_t PosixFileServices::FreeSpace() {
  struct statvfs vfs;
  if (::statvfs(dir_.c_str(), &vfs) != 0) ThrowErrno(errno, true);
  return SaturateFreeBytes(vfs.f_bavail, vfs.f_frsize);
}

}  // namespace hs
