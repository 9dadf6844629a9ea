#include "platform/files/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/files/posix_text_file.h"
#include "platform/system/errors.h"

namespace hs {
namespace {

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
int CreateTemp(Syscalls& sys, int at, const std::string& folder, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = JoinPath(folder, UniqueTempName(sys));
    const int fd =
        sys.OpenAt(at, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd == -EEXIST) continue;  // someone else's: never touched
    if (fd >= 0) {
      path = candidate;
      sys.Flock(fd, LOCK_EX | LOCK_NB);  // best effort: a file system without locks has no cleaner either
    }
    return fd;
  }
  return -EEXIST;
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
std::optional<std::string> ReadWhole(Syscalls& sys, int at, const std::string& path) {
  const int fd = sys.OpenAt(at, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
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
void RewriteInPlace(Syscalls& sys, int at, const std::string& path, int fd, const std::string& content) {
  const std::optional<std::string> old = ReadWhole(sys, at, path);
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

}  // namespace

void ReplaceAt(Syscalls& sys, const Location& loc, const std::vector<std::string>& lines) {
  const int at = loc.at;
  // A permitted link stays a link: the file it leads to is the one replaced.
  const std::string target = FollowSafely(sys, at, loc.PathOf(ResolveForWrite(sys, loc)));
  const std::string folder = FolderOf(target);

  std::string content;
  for (const std::string& line : lines) content.append(line).append("\r\n");

  // A file the user cannot write is reported, not replaced.
  const int old_fd = sys.OpenAt(at, target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (old_fd < 0 && old_fd != -ENOENT) ThrowErrno(-old_fd);
  Fd old_file(sys, old_fd);
  struct stat old_st {};
  if (old_fd >= 0) {
    if (const int r = sys.FStat(old_fd, &old_st); r != 0) ThrowErrno(-r);
    if (!S_ISREG(old_st.st_mode)) throw DosError(err::kPathFileAccessError);
    // Read-only by its mode even where the mode does not bind (root): write-protected, as on DOS.
    if ((old_st.st_mode & 0222) == 0) throw DosError(err::kPathFileAccessError);
  }

  std::string temp;
  const int fd = CreateTemp(sys, at, folder, temp);
  if (fd < 0) {
    if (old_fd < 0 || (fd != -EACCES && fd != -EPERM)) ThrowErrno(-fd, true);
    RewriteInPlace(sys, at, target, old_file.get(), content);
    CloseChecked(sys, old_file.release());
    return;
  }
  try {
    Fd guard(sys, fd);
    if (old_fd >= 0) {  // best effort: the new file keeps the old one's mode and owner
      sys.FChmod(fd, old_st.st_mode & 07777);
      sys.FChown(fd, old_st.st_uid, old_st.st_gid);
    }
    WriteAllOrThrow(sys, fd, content);
    Sync(sys, fd);
    CloseChecked(sys, guard.release());
    if (const int r = sys.RenameAt(at, temp.c_str(), at, target.c_str()); r < 0) ThrowErrno(-r);
  } catch (const DosError&) {
    sys.UnlinkAt(at, temp.c_str());  // ours: created exclusively just now
    throw;
  }
  // The rename is only durable once the folder itself is on the medium.
  const int dfd = sys.OpenAt(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    Fd guard(sys, dfd);
    Sync(sys, dfd);
  }
}

void RemoveLeftovers(Syscalls& sys, int at, const std::string& folder) {
  std::vector<std::string> names;
  if (sys.ListFolderAt(at, folder.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    if (!IsTempName(name)) continue;
    const std::string path = JoinPath(folder, name);
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = sys.OpenAt(at, path.c_str(), O_RDONLY | kFlags, 0);
    if (fd == -EACCES) fd = sys.OpenAt(at, path.c_str(), O_WRONLY | kFlags, 0);
    if (fd < 0) continue;
    Fd file(sys, fd);
    struct stat st, now;
    if (sys.FStat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != sys.EffectiveUser()) continue;
    if (sys.Flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file we examined, not one put in its place since.
    if (sys.StatAt(at, path.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev) {
      continue;
    }
    sys.UnlinkAt(at, path.c_str());
  }
}

}  // namespace hs
