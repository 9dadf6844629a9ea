#pragma once
// What the fuzz targets share: a scratch folder for the file under test and a reference line
// splitter to judge the readers against.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/posix_files.h"

// The judging code must not steer the fuzzer (nor slow it): only the code under test is traced.
#define HS_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

namespace hs::fuzz {

// Aborts with a message, so libFuzzer records the input as a finding.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}
#define HS_FUZZ_CHECK(cond, detail) \
  do {                              \
    if (!(cond)) ::hs::fuzz::Fail(#cond, (detail)); \
  } while (0)

// One folder for the whole process, on a memory file system when there is one, so writing
// the input costs no disk I/O. Removed when the process exits normally.
class ScratchDir {
 public:
  static ScratchDir& Get() {
    static ScratchDir dir;
    return dir;
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Replaces the file `name` with exactly these bytes.
  void Write(const std::string& name, std::string_view bytes) const {
    const std::string file = *this / name;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot write the scratch file", file);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) Fail("short write to the scratch file", file);
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  // The whole file `name`, to show a reader left it as it was.
  std::string Read(const std::string& name) const {
    const std::string file = *this / name;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot read the scratch file", file);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
      if (n < 0) Fail("read error on the scratch file", file);
      out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
  }

 private:
  ScratchDir() {
    std::string tmpl = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/hs_fuzz_XXXXXX");
    if (::mkdtemp(tmpl.data()) == nullptr) Fail("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    for (const char* leaf : {"hdsweep.ini", "hdsweep.log", "hdsweep.hlp"}) ::unlink((*this / leaf).c_str());
    ::rmdir(path_.c_str());
  }
  std::string path_;
};

// The file contents an input stands for: its first byte says how many copies of the rest
// (1 to 64) make the file, so short inputs still reach the readers' size limits. Copies stop
// at kMaxContents: past the limits a larger file only costs time.
constexpr std::size_t kMaxContents = 128 * 1024;
HS_FUZZ_UNTRACED inline std::string Contents(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t copies = 1 + (data[0] & 0x3F);
  std::string out;
  out.reserve(std::min(rest.size() * copies, kMaxContents + rest.size()));
  for (std::size_t i = 0; i < copies && (i == 0 || out.size() + rest.size() <= kMaxContents); ++i) out.append(rest);
  return out;
}

// Every CR is followed by LF and every LF follows a CR.
HS_FUZZ_UNTRACED inline bool OnlyCrLfPairs(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) return false;
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
  }
  return true;
}

// Lines as the file services promise to return them: CR LF, LF or a lone CR ends a line, and
// a line longer than kMaxLineLength comes back cut to that length, the rest of it skipped.
// Stops after max_lines lines or once the lines hold more than max_chars characters.
HS_FUZZ_UNTRACED inline std::vector<std::string> ReferenceLines(std::string_view s, std::size_t max_lines = SIZE_MAX,
                                               std::size_t max_chars = SIZE_MAX) {
  std::vector<std::string> lines;
  std::size_t i = 0, chars = 0;
  while (i < s.size() && lines.size() < max_lines && chars <= max_chars) {
    std::string line;
    for (;;) {
      if (i == s.size()) break;
      char c = s[i];
      if (c == '\r' || c == '\n') {
        ++i;
        if (c == '\r' && i < s.size() && s[i] == '\n') ++i;
        break;
      }
      if (line.size() < kMaxLineLength) line += c;  // past the limit: skipped to the line end
      ++i;
    }
    chars += line.size();
    lines.push_back(std::move(line));
  }
  return lines;
}

// A whole number in -32768..32767 with blanks (space, tab) around it, or nothing.
HS_FUZZ_UNTRACED inline bool ReferenceNumber(std::string_view s, std::int16_t& out) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 40000) return false;
  }
  if (negative) v = -v;
  if (v < -32768 || v > 32767) return false;
  out = static_cast<std::int16_t>(v);
  return true;
}

}  // namespace hs::fuzz
