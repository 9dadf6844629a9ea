#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/terminal/terminfo.h"

namespace hs {
namespace {

constexpr const char* kSystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// The regular file at `path`, at most one byte more than an entry may have: 0, or -errno. A
// FIFO or a device put in the database neither blocks the start nor is read.
int ReadEntryFile(Syscalls& sys, const std::string& path, std::string& out) {
  const int fd = sys.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return fd;
  struct stat st {};
  int r = sys.FStat(fd, &st);
  if (r == 0 && !S_ISREG(st.st_mode)) r = -EINVAL;
  if (r == 0) {
    // Sized by the file's own length, so a start does not clear and fault in the whole limit; a
    // file longer than it said still reads on up to the limit's one byte more.
    constexpr std::size_t kMost = Terminfo::kMaxFileSize + 1;
    const auto said = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
    out.resize(said < kMost ? said + 1 : kMost);
    std::size_t got = 0;
    for (;;) {
      if (got == out.size()) {
        if (got == kMost) break;
        out.resize(got * 2 < kMost ? got * 2 : kMost);
      }
      const long n = sys.Read(fd, out.data() + got, out.size() - got);
      if (n <= 0) {
        if (n < 0) r = static_cast<int>(n);
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
  }
  sys.Close(fd);
  return r;
}

bool SafeName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

class Search {
 public:
  Search(Syscalls& sys, std::string_view name) : sys_(sys), name_(name) {}

  // Looks in one folder; true once an entry is found.
  bool In(std::string_view folder) {
    if (folder.empty()) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    const auto first = static_cast<unsigned char>(name_[0]);
    const std::string letter(1, name_[0]);
    const std::string hex{kHex[first >> 4], kHex[first & 15]};
    for (const std::string* sub : {&letter, &hex}) {
      std::string path(folder);
      path += '/';
      path += *sub;
      path += '/';
      path += name_;
      const int r = ReadEntryFile(sys_, path, bytes_);
      if (r == -EMFILE || r == -ENFILE) result.descriptor_error = r;
      if (r != 0) continue;
      result.entry = Terminfo::Parse(bytes_);
      if (result.entry) return true;
    }
    return false;
  }
  bool InSystemFolders() {
    for (const char* f : kSystemFolders)
      if (In(f)) return true;
    return false;
  }

  TerminfoSearch result;

 private:
  Syscalls& sys_;
  std::string_view name_;
  std::string bytes_;
};

}  // namespace

TerminfoSearch FindTerminfo(Syscalls& sys, std::string_view name,
                            const std::function<const char*(const char*)>& getenv) {
  Search s(sys, name);
  if (!SafeName(name)) return std::move(s.result);
  auto env = [&getenv](const char* var) -> std::string_view {
    const char* v = getenv ? getenv(var) : nullptr;
    return v ? std::string_view(v) : std::string_view();
  };
  auto found = [&] {
    if (s.In(env("TERMINFO"))) return true;
    if (const std::string_view home = env("HOME"); !home.empty() && s.In(std::string(home) + "/.terminfo"))
      return true;
    const char* dirs = getenv ? getenv("TERMINFO_DIRS") : nullptr;
    if (dirs) {
      std::string_view rest(dirs);
      for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (folder.empty() ? s.InSystemFolders() : s.In(folder)) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    }
    return s.InSystemFolders();
  };
  found();
  return std::move(s.result);
}

}  // namespace hs
