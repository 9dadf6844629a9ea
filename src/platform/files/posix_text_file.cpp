#include "platform/files/posix_text_file.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/errors.h"
#include "platform/files/posix_files.h"

namespace hs {

void ThrowErrno(int e, bool on_path_part) { throw DosError(ErrorFromErrno(e, on_path_part)); }

void WriteAllOrThrow(Syscalls& sys, int fd, std::string_view data) {
  if (const long r = WriteAll(sys, fd, data.data(), data.size()); r < 0) ThrowErrno(static_cast<int>(-r));
}

namespace {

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
  PosixTextFile(Syscalls& sys, int fd, OpenMode mode) : sys_(sys), fd_(fd), mode_(mode) {
    if (mode_ == OpenMode::kInput) buffer_.resize(kBufferSize);
  }
  ~PosixTextFile() override {
    if (fd_ >= 0) sys_.Close(fd_);
  }

  // The line being read lives in members, so a read that fails part-way keeps what it had and
  // a retry returns the whole line.
  std::string ReadLine() override {
    Require(false);
    SkipRestOfLongLine();
    if (!in_line_) {
      if (!Fill()) throw DosError(err::kInputPastEnd);
      in_line_ = true;
    }
    while (!ended_) {
      if (line_.size() == kMaxLineLength) {
        // The rest is skipped by the next read, not returned as lines of its own; a caller that
        // stops here (the viewer, at a line that does not fit) never reads through it.
        skipping_ = true;
        break;
      }
      if (!Fill()) {
        ended_ = true;
        break;
      }
      const char c = buffer_[pos_];
      if (c == '\r' || c == '\n') {
        ++pos_;
        ended_ = true;
        after_cr_ = c == '\r';
        break;
      }
      const char* start = buffer_.data() + pos_;
      const char* end = buffer_.data() + len_;
      const char* stop = std::find_if(start, end, [](char ch) { return ch == '\r' || ch == '\n'; });
      const std::size_t n = std::min(static_cast<std::size_t>(stop - start), kMaxLineLength - line_.size());
      line_.append(start, n);
      pos_ += n;
    }
    FinishCrLf();
    in_line_ = ended_ = false;
    return std::exchange(line_, {});
  }

  std::optional<std::int16_t> ReadNumber() override { return ParseNumber(ReadLine()); }

  bool AtEnd() override {
    if (fd_ < 0) throw DosError(err::kBadFileNameOrNumber);
    if (mode_ != OpenMode::kInput) return true;
    if (in_line_) return false;
    SkipRestOfLongLine();
    return !Fill();
  }

  void WriteLine(const std::string& text) override {
    Require(true);
    std::string out;
    out.reserve(text.size() + 2);
    out.append(text).append("\r\n");
    const long start = sys_.Seek(fd_, 0, mode_ == OpenMode::kAppend ? SEEK_END : SEEK_CUR);
    try {
      WriteAllOrThrow(sys_, fd_, out);
    } catch (const DosError&) {
      // Take back any part of the line that made it, so the file ends on a whole line.
      if (start >= 0 && sys_.Truncate(fd_, start) == 0) sys_.Seek(fd_, start, SEEK_SET);
      throw;
    }
  }

  void Close() override {
    if (fd_ < 0) return;
    // Still open until the sync has succeeded, so a retried Close syncs and closes for real.
    if (mode_ != OpenMode::kInput) {
      const int r = sys_.Fsync(fd_);
      if (r != 0 && r != -EINVAL) ThrowErrno(-r);  // EINVAL: a file that cannot be synced
    }
    // Linux releases the descriptor even when close reports an error.
    const int r = sys_.Close(std::exchange(fd_, -1));
    if (r < 0) ThrowErrno(-r);
  }

 private:
  static constexpr std::size_t kBufferSize = 8192;

  void Require(bool writing) const {
    if (fd_ < 0) throw DosError(err::kBadFileNameOrNumber);
    if (writing != (mode_ != OpenMode::kInput)) throw DosError(err::kBadFileMode);
  }

  // An LF right after a CR that ended a line belongs to that line.
  void FinishCrLf() {
    if (!after_cr_) return;
    if (Fill() && buffer_[pos_] == '\n') ++pos_;
    after_cr_ = false;
  }

  void SkipRestOfLongLine() {
    std::size_t skipped = 0;
    while (skipping_) {
      // A damaged file (a line of a gigabyte, no line ends at all) is not read through: past
      // the bound it reads as ended here.
      if (skipped > kMaxSkippedLength) exhausted_ = true;
      if (!Fill()) {
        skipping_ = false;
        break;
      }
      const char* start = buffer_.data() + pos_;
      const char* end = buffer_.data() + len_;
      const char* stop = std::find_if(start, end, [](char ch) { return ch == '\r' || ch == '\n'; });
      skipped += static_cast<std::size_t>(stop - start);
      pos_ += static_cast<std::size_t>(stop - start);
      if (stop != end) {
        ++pos_;
        skipping_ = false;
        after_cr_ = *stop == '\r';
      }
    }
    FinishCrLf();
  }

  // Ensures an unread byte is buffered; false at the end of the file.
  bool Fill() {
    if (pos_ < len_) return true;
    if (exhausted_) return false;
    const long n = sys_.Read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) ThrowErrno(static_cast<int>(-n));
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return len_ > 0;
  }

  Syscalls& sys_;
  int fd_;
  OpenMode mode_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::string line_;       // the line read so far
  bool in_line_ = false;   // a line has begun and not been returned
  bool ended_ = false;     // its end has been found
  bool after_cr_ = false;  // it ended with CR; an LF right after belongs to it
  bool skipping_ = false;  // a line was cut at the limit and its rest is still unread
  bool exhausted_ = false; // the rest of an over-long line passed the bound: nothing more is read
};

}  // namespace

std::unique_ptr<TextFile> MakePosixTextFile(Syscalls& sys, int fd, OpenMode mode) {
  return std::make_unique<PosixTextFile>(sys, fd, mode);
}

}  // namespace hs
