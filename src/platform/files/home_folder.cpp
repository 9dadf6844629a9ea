#include "platform/files/home_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace hs {
namespace {

constexpr char kHelpName[] = "hdsweep.hlp";

std::runtime_error Failure(const std::string& home, int error) {
  return std::runtime_error("hdsweep: cannot use HDSWEEP_HOME=" + home + ": " + std::strerror(error));
}

// mkdir -p, leaving folders that exist alone.
void MakeFolders(const std::string& home) {
  for (std::size_t at = 1; at <= home.size(); ++at) {
    if (at != home.size() && home[at] != '/') continue;
    const std::string part = home.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) throw Failure(home, errno);
  }
}

bool HasHelpFile() {
  DIR* d = ::opendir(".");
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d))
    if (::strcasecmp(e->d_name, kHelpName) == 0) found = true;
  ::closedir(d);
  return found;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Copies `from` to a new file in the current folder; never replaces anything already there.
void CopyHelp(const std::string& from) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  const int out = ::open(kHelpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return;
  }
  bool ok = true;
  char buf[8192];
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!WriteAll(out, buf, static_cast<std::size_t>(r))) {
      ok = false;
      break;
    }
  }
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // A half copy would be shown as the help text: better none, and the missing-files notice.
  if (!ok) ::unlink(kHelpName);
}

}  // namespace

void EnterHomeFolder(const std::string& home, const std::vector<std::string>& help_sources) {
  if (home.empty()) return;
  MakeFolders(home);
  if (::chdir(home.c_str()) != 0) throw Failure(home, errno);
  if (HasHelpFile()) return;
  for (const std::string& from : help_sources) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    CopyHelp(from);
    return;
  }
}

std::vector<std::string> InstalledHelpFiles() {
  std::vector<std::string> out;
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) out.push_back(path.substr(0, slash) + "/../share/hdsweep/" + kHelpName);
  }
  return out;
}

}  // namespace hs
