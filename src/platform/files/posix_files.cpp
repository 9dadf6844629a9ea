#include "platform/files/posix_files.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// `base` is where bare names are looked for, and `absolute` the same folder as an absolute path:
// a name under it is looked for from `base` too, so its length never counts against PATH_MAX.
Location Locate(const std::string& base, const std::string& absolute, const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) throw DosError(err::kBadFileName);
  Location loc;
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    loc.dir = base;
    loc.leaf = name;
  } else {
    loc.prefix = name.substr(0, slash + 1);
    loc.leaf = name.substr(slash + 1);
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    if (name[0] == '/') {
      loc.dir = folder == absolute ? base : loc.prefix;
    } else {
      loc.dir = Join(base, loc.prefix);
    }
  }
  if (loc.leaf.empty()) throw DosError(err::kBadFileName);
  return loc;
}

enum class Kind { kMissing, kVisible, kHidden, kOther };

Kind Examine(Syscalls& sys, const std::string& path) {
  struct stat st;
  if (sys.Stat(path.c_str(), &st) != 0) return Kind::kMissing;
  // Only regular files are looked into: opening a device can have side effects.
  if (!S_ISREG(st.st_mode)) return Kind::kOther;
  std::uint32_t attrs = 0;
  // Fails with ENOTTY off FAT, where nothing is hidden; an unreadable file is visible, and
  // Open reports it properly.
  const int r = sys.FatAttributes(path.c_str(), attrs);
  if (r == -ENODEV) return Kind::kOther;  // swapped since the look
  if (r == 0 && (attrs & (ATTR_HIDDEN | ATTR_SYS)) != 0) return Kind::kHidden;
  return Kind::kVisible;
}

// The on-disk name of the first visible regular file matching loc.leaf, exact case first.
// The directory is listed even for an exact match so a case-folding file system still
// yields the stored spelling.
std::optional<std::string> FindIn(Syscalls& sys, const Location& loc) {
  std::vector<std::string> entries;
  if (const int r = sys.ListFolder(loc.dir.c_str(), entries); r != 0) {
    if (r == -EACCES) {  // not listable, but the name itself may still be reachable
      if (Examine(sys, loc.PathOf(loc.leaf)) == Kind::kVisible) return loc.leaf;
      return std::nullopt;
    }
    ThrowErrno(-r, true);
  }
  bool exact = false;
  std::vector<std::string> others;
  for (std::string& entry : entries) {
    if (entry == loc.leaf) {
      exact = true;
    } else if (SameIgnoringCase(entry, loc.leaf)) {
      others.push_back(std::move(entry));
    }
  }

  if (exact && Examine(sys, loc.PathOf(loc.leaf)) == Kind::kVisible) return loc.leaf;
  std::sort(others.begin(), others.end());  // listing order is arbitrary; keep the choice stable
  for (const std::string& other : others) {
    if (Examine(sys, loc.PathOf(other)) == Kind::kVisible) return other;
  }
  return std::nullopt;
}

// The on-disk name to write to: an existing match, else the name as given. Refuses to write
// over something that is not an ordinary visible file.
std::string ResolveForWrite(Syscalls& sys, const Location& loc) {
  if (auto found = FindIn(sys, loc)) return *found;
  switch (Examine(sys, loc.PathOf(loc.leaf))) {
    case Kind::kOther:
    case Kind::kHidden: throw DosError(err::kPathFileAccessError);
    default: return loc.leaf;
  }
}

std::string CurrentWorkingDirectory(Syscalls& sys) {
  std::string path;
  if (const int r = sys.CurrentFolder(path); r != 0) ThrowErrno(-r, true);
  return path;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where writing `path` really lands. A link is followed only under the kernel's
// protected-symlinks rule: it belongs to us or to the owner of its folder; so a link planted in
// a shared folder cannot steer our writes into someone else's file.
std::string FollowSafely(Syscalls& sys, std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (sys.LinkStat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    const std::string folder = FolderOf(path);
    struct stat dir;
    if (const int r = sys.Stat(folder.c_str(), &dir); r != 0) ThrowErrno(-r, true);
    if (link.st_uid != sys.EffectiveUser() && link.st_uid != dir.st_uid) throw DosError(err::kPathFileAccessError);
    std::vector<char> buf(4096);
    const long n = sys.ReadLink(path.c_str(), buf.data(), buf.size());
    if (n < 0) ThrowErrno(static_cast<int>(-n));
    if (static_cast<std::size_t>(n) == buf.size()) throw DosError(err::kBadFileName);
    std::string target(buf.data(), static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : Join(folder, target);
  }
  throw DosError(err::kPathFileAccessError);  // a loop of links
}

// An 8.3 name no other write shares: "HS" and six random letters or digits, ".$$$".
std::string UniqueTempName(Syscalls& sys) {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::uint64_t counter = 0;
  unsigned char bytes[6] = {};
  if (sys.Random(bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
    // The counter alone keeps names apart within this copy; O_EXCL keeps copies apart.
    std::uint64_t mix = (static_cast<std::uint64_t>(sys.ProcessId()) << 32) ^ ++counter ^
                        reinterpret_cast<std::uintptr_t>(&counter);
    for (auto& b : bytes) b = static_cast<unsigned char>(mix >>= 5);
  }
  std::string name = "HS";
  for (unsigned char b : bytes) name.push_back(kChars[b % 36]);
  return name + ".$$$";
}

bool IsTempName(std::string_view name) {
  auto ours = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
  return name.size() == 12 && name.substr(0, 2) == "HS" && name.substr(8) == ".$$$" &&
         std::all_of(name.begin() + 2, name.begin() + 8, ours);
}

// Creates a temporary file of our own in `folder`; -errno when none can be made. It is locked
// while it is written, so a leftover can be told from one in use.
int CreateTemp(Syscalls& sys, const std::string& folder, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = Join(folder, UniqueTempName(sys));
    int fd = sys.Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd == -EEXIST) continue;  // someone else's: never touched
    if (fd >= 0) {
      path = candidate;
      sys.Flock(fd, LOCK_EX | LOCK_NB);  // best effort: a file system without locks has no cleaner either
    }
    return fd;
  }
  return -EEXIST;
}

// Removes the temporary files a copy killed while writing left in `folder`: only names of our
// pattern, only regular files of our own user, and only those no one holds locked (being written).
void RemoveLeftovers(Syscalls& sys, const std::string& folder) {
  std::vector<std::string> names;
  if (sys.ListFolder(folder.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    if (!IsTempName(name)) continue;
    const std::string path = Join(folder, name);
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = sys.Open(path.c_str(), O_RDONLY | kFlags, 0);
    if (fd == -EACCES) fd = sys.Open(path.c_str(), O_WRONLY | kFlags, 0);
    if (fd < 0) continue;
    Fd file(sys, fd);
    struct stat st, now;
    if (sys.FStat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != sys.EffectiveUser()) continue;
    if (sys.Flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file we examined, not one put in its place since.
    if (sys.LinkStat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) continue;
    sys.Unlink(path.c_str());
  }
}

void Sync(Syscalls& sys, int fd) {
  const int r = sys.Fsync(fd);
  if (r != 0 && r != -EINVAL) ThrowErrno(-r);  // EINVAL: a file that cannot be synced
}

void CloseChecked(Syscalls& sys, int fd) {
  if (const int r = sys.Close(fd); r < 0) ThrowErrno(-r);
}

// The most of an old file kept in memory to be put back; a statistics file is some forty bytes.
constexpr std::size_t kMaxKeptContent = 64 * 1024;

// The whole of the file at `path`, if it can be read and is no longer than kMaxKeptContent.
std::optional<std::string> ReadWhole(Syscalls& sys, const std::string& path) {
  const int fd = sys.Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  Fd file(sys, fd);
  std::string out;
  char buf[4096];
  for (;;) {
    const long n = sys.Read(fd, buf, sizeof buf);
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxKeptContent) return std::nullopt;
  }
}

// Writes `content` over the file open as `fd` (at offset 0) where no temporary file can be made.
// Its old contents are read first and put back on any failure, so it ends with the old or the
// new ones. The new ones go in one write and only then is the rest cut off: a kill in between
// leaves the new lines followed by the old file's tail, which a reader of the first lines ignores.
// A file whose old contents cannot be kept is not touched: write-protected, as far as we can tell.
void RewriteInPlace(Syscalls& sys, const std::string& path, int fd, const std::string& content) {
  const std::optional<std::string> old = ReadWhole(sys, path);
  if (!old) throw DosError(err::kPermissionDenied);
  const auto write_over = [&](const std::string& bytes) {
    if (const long r = sys.Seek(fd, 0, SEEK_SET); r < 0) return static_cast<int>(r);
    if (const long r = WriteAll(sys, fd, bytes.data(), bytes.size()); r < 0) return static_cast<int>(r);
    if (const int r = sys.Truncate(fd, static_cast<off_t>(bytes.size())); r != 0) return r;
    const int r = sys.Fsync(fd);
    return r == -EINVAL ? 0 : r;
  };
  if (const int r = write_over(content); r != 0) {
    write_over(*old);  // best effort: what failed once may fail again, and the first error is the one to show
    ThrowErrno(-r);
  }
}

class FolderLock final : public FileLock {
 public:
  FolderLock(Syscalls& sys, int fd) : sys_(sys), fd_(fd) {}
  ~FolderLock() override {
    if (fd_ < 0) return;
    sys_.Flock(fd_, LOCK_UN);
    sys_.Close(fd_);
  }

 private:
  Syscalls& sys_;
  int fd_;
};

}  // namespace

PosixFileServices::PosixFileServices(const std::string& directory, Syscalls& sys) : dir_(directory), sys_(&sys) {
  if (dir_.empty()) {
    try {
      dir_ = CurrentWorkingDirectory(sys);
    } catch (const DosError&) {
      dir_.assign(1, '.');  // deleted or unreachable: it still resolves names, and holds no files
    }
  } else if (dir_[0] != '/') {
    dir_ = Join(CurrentWorkingDirectory(sys), dir_);
  }
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  // The current folder is reached relatively, so a folder deeper than PATH_MAX allows for its
  // path plus a name still has its files written.
  where_ = directory.empty() ? "." : dir_;
}

std::string PosixFileServices::CurrentDirectory() { return dir_; }

std::optional<std::string> PosixFileServices::FindFile(const std::string& name) {
  Location loc = Locate(where_, dir_, name);
  if (auto found = FindIn(*sys_, loc)) return loc.prefix + *found;
  return std::nullopt;
}

std::unique_ptr<TextFile> PosixFileServices::Open(const std::string& name, OpenMode mode) {
  Location loc = Locate(where_, dir_, name);
  std::string leaf;
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // a FIFO must not hang the open
  if (mode == OpenMode::kInput) {
    auto found = FindIn(*sys_, loc);
    if (!found) {
      if (Examine(*sys_, loc.PathOf(loc.leaf)) == Kind::kOther) throw DosError(err::kPathFileAccessError);
      throw DosError(err::kFileNotFound);
    }
    leaf = *found;
    flags |= O_RDONLY;
  } else {
    leaf = ResolveForWrite(*sys_, loc);
    // Emptied only once it is known to be writable, below.
    flags |= O_WRONLY | O_CREAT | O_NOFOLLOW | (mode == OpenMode::kAppend ? O_APPEND : 0);
  }
  const std::string path = mode == OpenMode::kInput ? loc.PathOf(leaf) : FollowSafely(*sys_, loc.PathOf(leaf));
  int fd = sys_->Open(path.c_str(), flags, 0666);
  // When creating, ENOENT can only mean a missing directory.
  if (fd < 0) ThrowErrno(-fd, mode != OpenMode::kInput);
  Fd guard(*sys_, fd);
  struct stat st;
  if (const int r = sys_->FStat(fd, &st); r != 0) ThrowErrno(-r);
  if (!S_ISREG(st.st_mode)) throw DosError(err::kPathFileAccessError);  // swapped since the lookup
  // Read-only by its mode is write-protected for everyone, root included, as ReplaceFile has it.
  if (mode != OpenMode::kInput && (st.st_mode & 0222) == 0) throw DosError(err::kPathFileAccessError);
  if (mode == OpenMode::kOutput) {
    if (const int r = sys_->Truncate(fd, 0); r != 0) ThrowErrno(-r);
  }
  const int fl = sys_->Fcntl(fd, F_GETFL, 0);
  if (fl < 0) ThrowErrno(-fl);
  if (const int r = sys_->Fcntl(fd, F_SETFL, fl & ~O_NONBLOCK); r != 0) ThrowErrno(-r);
  return MakePosixTextFile(*sys_, guard.release(), mode);
}

void PosixFileServices::ReplaceFile(const std::string& name, const std::vector<std::string>& lines) {
  Location loc = Locate(where_, dir_, name);
  // A permitted link stays a link: the file it leads to is the one replaced.
  const std::string target = FollowSafely(*sys_, loc.PathOf(ResolveForWrite(*sys_, loc)));
  const std::string folder = FolderOf(target);

  std::string content;
  for (const std::string& line : lines) content.append(line).append("\r\n");

  // A file the user cannot write is reported, not replaced.
  int old_fd = sys_->Open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (old_fd < 0 && old_fd != -ENOENT) ThrowErrno(-old_fd);
  Fd old_file(*sys_, old_fd);
  struct stat old_st {};
  if (old_fd >= 0) {
    if (const int r = sys_->FStat(old_fd, &old_st); r != 0) ThrowErrno(-r);
    if (!S_ISREG(old_st.st_mode)) throw DosError(err::kPathFileAccessError);
    // Read-only by its mode even where the mode does not bind (root): write-protected, as on DOS.
    if ((old_st.st_mode & 0222) == 0) throw DosError(err::kPathFileAccessError);
  }

  std::string temp;
  int fd = CreateTemp(*sys_, folder, temp);
  if (fd < 0) {
    if (old_fd < 0 || (fd != -EACCES && fd != -EPERM)) ThrowErrno(-fd, true);
    RewriteInPlace(*sys_, target, old_file.get(), content);
    CloseChecked(*sys_, old_file.release());
    return;
  }
  try {
    Fd guard(*sys_, fd);
    if (old_fd >= 0) {  // best effort: the new file keeps the old one's mode and owner
      sys_->FChmod(fd, old_st.st_mode & 07777);
      sys_->FChown(fd, old_st.st_uid, old_st.st_gid);
    }
    WriteAllOrThrow(*sys_, fd, content);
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
    Fd guard(*sys_, dfd);
    Sync(*sys_, dfd);
  }
}

std::unique_ptr<FileLock> PosixFileServices::LockForRecording(const std::string& guarded) {
  const Location loc = Locate(where_, dir_, guarded);
  std::string guarded_path;
  mode_t mode = 0222;  // no statistics yet: whoever may write here, as the umask allows
  if (auto found = FindIn(*sys_, loc)) {
    guarded_path = loc.PathOf(*found);
    struct stat st;
    if (sys_->Stat(guarded_path.c_str(), &st) == 0) mode = st.st_mode & 0222;
  }
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string lock_path = Join(loc.dir, kLockFileName);
  bool own_file = true;
  int fd = sys_->Open(lock_path.c_str(), kFlags | O_CREAT, mode);
  if (fd == -EACCES || fd == -EPERM || fd == -EROFS) {
    // No lock file can be made in this folder, so its statistics are rewritten in place: the
    // guarded file itself is locked, which again only those who may write it can open.
    own_file = false;
    if (!guarded_path.empty()) fd = sys_->Open(guarded_path.c_str(), kFlags, 0);
    if (fd < 0) return std::make_unique<FileLock>();  // nothing can be written: the steps say why
  }
  if (fd < 0) ThrowErrno(-fd, true);
  Fd guard(*sys_, fd);
  struct stat st;
  if (const int r = sys_->FStat(fd, &st); r != 0) ThrowErrno(-r);
  if (!S_ISREG(st.st_mode)) throw DosError(err::kPathFileAccessError);
  // One that someone made readable is made write-only again where we may.
  if (own_file && (st.st_mode & 0444) != 0 && st.st_uid == sys_->EffectiveUser()) sys_->FChmod(fd, st.st_mode & 0222);
  const int r = sys_->Flock(fd, LOCK_EX | LOCK_NB);
  if (r == -EWOULDBLOCK) return nullptr;
  // A file system without locks is used as before, unlocked.
  if (r == -ENOLCK || r == -EOPNOTSUPP) return std::make_unique<FileLock>();
  if (r < 0) ThrowErrno(-r);
  RemoveLeftovers(*sys_, loc.dir);
  return std::make_unique<FolderLock>(*sys_, guard.release());
}

std::int32_t PosixFileServices::FreeSpace() {
  struct statvfs vfs;
  if (const int r = sys_->FileSystemStat(where_.c_str(), &vfs); r != 0) ThrowErrno(-r, true);
  return SaturateFreeBytes(vfs.f_bavail, vfs.f_frsize);
}

}  // namespace hs
