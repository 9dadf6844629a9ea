#include "platform/files/posix_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "platform/files/folder_lookup.h"
#include "platform/files/posix_text_file.h"
#include "platform/files/replace_file.h"
#include "platform/system/errors.h"

namespace hs {

std::int32_t SaturateFreeBytes(std::uint64_t blocks, std::uint64_t block_size) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (block_size != 0 && blocks > kMax / block_size) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(std::min(blocks * block_size, kMax));
}

namespace {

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

PosixFileServices::PosixFileServices(const std::string& directory, Syscalls& sys)
    : PosixFileServices(HeldFolder::Open(sys, directory)) {}

PosixFileServices::PosixFileServices(HeldFolder folder) : folder_(std::move(folder)), sys_(&folder_.sys()) {}

std::string PosixFileServices::CurrentDirectory() { return folder_.name(); }

std::optional<std::string> PosixFileServices::FindFile(const std::string& name) {
  Location loc = Locate(folder_, name);
  if (auto found = FindIn(*sys_, loc)) return loc.prefix + *found;
  return std::nullopt;
}

std::unique_ptr<TextFile> PosixFileServices::Open(const std::string& name, OpenMode mode) {
  Location loc = Locate(folder_, name);
  std::string leaf;
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // a FIFO must not hang the open
  if (mode == OpenMode::kInput) {
    auto found = FindIn(*sys_, loc);
    if (!found) {
      if (Examine(*sys_, loc.at, loc.PathOf(loc.leaf)) == Kind::kOther) throw DosError(err::kPathFileAccessError);
      throw DosError(err::kFileNotFound);
    }
    leaf = *found;
    flags |= O_RDONLY;
  } else {
    leaf = ResolveForWrite(*sys_, loc);
    // Emptied only once it is known to be writable, below.
    flags |= O_WRONLY | O_CREAT | O_NOFOLLOW | (mode == OpenMode::kAppend ? O_APPEND : 0);
  }
  const std::string path = mode == OpenMode::kInput ? loc.PathOf(leaf) : FollowSafely(*sys_, loc.at, loc.PathOf(leaf));
  int fd = sys_->OpenAt(loc.at, path.c_str(), flags, 0666);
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
  ReplaceAt(*sys_, Locate(folder_, name), lines);
}

std::unique_ptr<FileLock> PosixFileServices::LockForRecording(const std::string& guarded) {
  const Location loc = Locate(folder_, guarded);
  std::string guarded_path;
  mode_t mode = 0222;  // no statistics yet: whoever may write here, as the umask allows
  if (auto found = FindIn(*sys_, loc)) {
    guarded_path = loc.PathOf(*found);
    struct stat st;
    if (sys_->StatAt(loc.at, guarded_path.c_str(), &st, 0) == 0) mode = st.st_mode & 0222;
  }
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const std::string lock_path = JoinPath(loc.dir, kLockFileName);
  bool own_file = true;
  int fd = sys_->OpenAt(loc.at, lock_path.c_str(), kFlags | O_CREAT, mode);
  if (fd == -EACCES || fd == -EPERM || fd == -EROFS) {
    // No lock file can be made in this folder, so its statistics are rewritten in place: the
    // guarded file itself is locked, which again only those who may write it can open.
    own_file = false;
    if (!guarded_path.empty()) fd = sys_->OpenAt(loc.at, guarded_path.c_str(), kFlags, 0);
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
  RemoveLeftovers(*sys_, loc.at, loc.dir);
  return std::make_unique<FolderLock>(*sys_, guard.release());
}

std::int32_t PosixFileServices::FreeSpace() {
  if (folder_.fd() < 0) ThrowErrno(-folder_.fd(), true);
  struct statvfs vfs;
  if (const int r = sys_->FFileSystemStat(folder_.fd(), &vfs); r != 0) ThrowErrno(-r, true);
  return SaturateFreeBytes(vfs.f_bavail, vfs.f_frsize);
}

}  // namespace hs
