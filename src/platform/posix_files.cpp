#include "platform/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace hs {

std::int32_t SaturateFreeBytes(std::uint64_t blocks, std::uint64_t block_size) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (block_size != 0 && blocks > kMax / block_size) return static_cast<std::int32_t>(kMax);
  return static_cast<std::int32_t>(std::min(blocks * block_size, kMax));
}

namespace {

[[noreturn]] void ThrowErrno(int e, bool on_path_part = false) {
  throw DosError(ErrorFromErrno(e, on_path_part));
}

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

// Writes all of `data`, retrying short writes.
void WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (n == 0) throw DosError(err::kDeviceIoError);  // no progress: stop rather than spin
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::int16_t> ParseNumber(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digits_start = i;
  long value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (value <= 32768) value = value * 10 + (s[i] - '0');  // stop growing once out of range
    ++i;
  }
  if (i == digits_start) return std::nullopt;
  while (i < s.size() && blank(s[i])) ++i;
  if (i != s.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

class PosixTextFile : public TextFile {
 public:
  PosixTextFile(int fd, OpenMode mode) : fd_(fd), mode_(mode) {
    if (mode_ == OpenMode::kInput) buffer_.resize(kBufferSize);
  }
  ~PosixTextFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::string ReadLine() override {
    Require(false);
    if (!Fill()) throw DosError(err::kInputPastEnd);
    std::string line;
    for (;;) {
      if (!Fill()) return line;
      char c = buffer_[pos_];
      if (c == '\r' || c == '\n') {
        ++pos_;
        if (c == '\r' && Fill() && buffer_[pos_] == '\n') ++pos_;
        return line;
      }
      if (line.size() == kMaxLineLength) return line;
      const char* start = buffer_.data() + pos_;
      std::size_t room = std::min(len_ - pos_, kMaxLineLength - line.size());
      const char* stop = std::find_if(start, start + room, [](char ch) { return ch == '\r' || ch == '\n'; });
      line.append(start, stop);
      pos_ += static_cast<std::size_t>(stop - start);
    }
  }

  std::optional<std::int16_t> ReadNumber() override { return ParseNumber(ReadLine()); }

  bool AtEnd() override {
    if (fd_ < 0) throw DosError(err::kBadFileNameOrNumber);
    if (mode_ != OpenMode::kInput) return true;
    return !Fill();
  }

  void WriteLine(const std::string& text) override {
    Require(true);
    std::string out;
    out.reserve(text.size() + 2);
    out.append(text).append("\r\n");
    off_t start = ::lseek(fd_, 0, mode_ == OpenMode::kAppend ? SEEK_END : SEEK_CUR);
    try {
      WriteAll(fd_, out);
    } catch (const DosError&) {
      // Take back any part of the line that made it, so the file ends on a whole line.
      if (start >= 0 && ::ftruncate(fd_, start) == 0) ::lseek(fd_, start, SEEK_SET);
      throw;
    }
  }

  void Close() override {
    if (fd_ < 0) return;
    int fd = std::exchange(fd_, -1);
    int e = 0;
    if (mode_ != OpenMode::kInput && ::fsync(fd) != 0 && errno != EINVAL) e = errno;
    if (::close(fd) != 0 && errno != EINTR && e == 0) e = errno;
    if (e != 0) ThrowErrno(e);
  }

 private:
  static constexpr std::size_t kBufferSize = 8192;

  void Require(bool writing) const {
    if (fd_ < 0) throw DosError(err::kBadFileNameOrNumber);
    if (writing != (mode_ != OpenMode::kInput)) throw DosError(err::kBadFileMode);
  }

  // Ensures an unread byte is buffered; false at the end of the file.
  bool Fill() {
    if (pos_ < len_) return true;
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(errno);
      }
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return len_ > 0;
    }
  }

  int fd_;
  OpenMode mode_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

std::string CurrentWorkingDirectory() {
  std::vector<char> buf(256);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) ThrowErrno(errno, true);
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// A temporary name beside `leaf` that also fits an 8.3 file system.
std::string TempNameFor(const std::string& leaf) {
  std::size_t dot = leaf.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? leaf : leaf.substr(0, dot);
  std::string temp = stem + ".$$$";
  if (SameIgnoringCase(temp, leaf)) temp = stem + ".$$@";
  return temp;
}

}  // namespace

PosixFileServices::PosixFileServices(std::string directory) : dir_(std::move(directory)) {
  if (dir_.empty()) {
    try {
      dir_ = CurrentWorkingDirectory();
    } catch (const DosError&) {
      dir_ = ".";  // deleted or unreachable: it still resolves names, and holds no files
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
    flags |= O_WRONLY | O_CREAT | (mode == OpenMode::kOutput ? O_TRUNC : O_APPEND);
  }
  int fd = ::open(loc.PathOf(leaf).c_str(), flags, 0666);
  if (fd < 0) {
    int e = errno;
    // When creating, ENOENT can only mean a missing directory.
    ThrowErrno(e, mode != OpenMode::kInput);
  }
  FdGuard guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowErrno(errno);
  if (!S_ISREG(st.st_mode)) throw DosError(err::kPathFileAccessError);  // swapped since the lookup
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) ThrowErrno(errno);
  return std::make_unique<PosixTextFile>(guard.release(), mode);
}

void PosixFileServices::ReplaceFile(const std::string& name, const std::vector<std::string>& lines) {
  Location loc = Locate(dir_, name);
  std::string leaf = ResolveForWrite(loc);
  std::string target = loc.PathOf(leaf);
  std::string temp = loc.PathOf(TempNameFor(leaf));

  std::string content;
  for (const std::string& line : lines) content.append(line).append("\r\n");

  ::unlink(temp.c_str());  // a leftover from an interrupted run
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    int e = errno;
    ThrowErrno(e, true);
  }
  try {
    FdGuard guard(fd);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);  // best effort
    WriteAll(fd, content);
    if (::fsync(fd) != 0 && errno != EINVAL) ThrowErrno(errno);
    if (::close(guard.release()) != 0 && errno != EINTR) ThrowErrno(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) ThrowErrno(errno);
  } catch (const DosError&) {
    ::unlink(temp.c_str());
    throw;
  }
  // The rename is only durable once the directory itself is on the medium.
  int dfd = ::open(loc.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    FdGuard guard(dfd);
    if (::fsync(dfd) != 0 && errno != EINVAL) ThrowErrno(errno);
  }
}

std::int32_t PosixFileServices::FreeSpace() {
  struct statvfs vfs;
  if (::statvfs(dir_.c_str(), &vfs) != 0) ThrowErrno(errno, true);
  return SaturateFreeBytes(vfs.f_bavail, vfs.f_frsize);
}

}  // namespace hs
