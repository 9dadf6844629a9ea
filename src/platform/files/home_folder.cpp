#include "platform/files/home_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files/posix_files.h"
#include "platform/system/errors.h"

namespace hs {
namespace {

constexpr char kHelpName[] = "hdsweep.hlp";

std::runtime_error Failure(const std::string& home, int error) {
  return std::runtime_error("hdsweep: cannot use HDSWEEP_HOME=" + home + ": " + std::strerror(error));
}

// mkdir -p, leaving folders that exist alone.
void MakeFolders(Syscalls& sys, const std::string& home) {
  for (std::size_t at = 1; at <= home.size(); ++at) {
    if (at != home.size() && home[at] != '/') continue;
    const std::string part = home.substr(0, at);
    if (const int r = sys.MakeFolder(part.c_str(), 0777); r != 0 && r != -EEXIST) throw Failure(home, -r);
  }
}

// In any letter case, found the way the program itself will look for it.
bool HasHelpFile(Syscalls& sys) {
  try {
    return PosixFileServices({}, sys).FindFile(kHelpName).has_value();
  } catch (const DosError&) {
    return false;
  }
}

// Copies `from` to a new file in the current folder; never replaces anything already there.
void CopyHelp(Syscalls& sys, const std::string& from) {
  Fd in(sys, sys.Open(from.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (in.get() < 0) return;
  const int out = sys.Open(kHelpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return;
  bool ok = true;
  char buf[8192];
  for (;;) {
    const long r = sys.Read(in.get(), buf, sizeof buf);
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (WriteAll(sys, out, buf, static_cast<std::size_t>(r)) != 0) {
      ok = false;
      break;
    }
  }
  ok = sys.Fsync(out) == 0 && ok;
  ok = sys.Close(out) == 0 && ok;
  // A half copy would be shown as the help text: better none, and the missing-files notice.
  if (!ok) sys.Unlink(kHelpName);
}

}  // namespace

void EnterHomeFolder(const std::string& home, const std::vector<std::string>& help_sources, Syscalls& sys) {
  if (home.empty()) return;
  MakeFolders(sys, home);
  if (const int r = sys.ChangeFolder(home.c_str()); r != 0) throw Failure(home, -r);
  if (HasHelpFile(sys)) return;
  for (const std::string& from : help_sources) {
    struct stat st {};
    if (sys.Stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    CopyHelp(sys, from);
    return;
  }
}

namespace {

std::string UserText(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) + " (" + std::to_string(uid) + ")" : std::to_string(uid);
}

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void RefuseForeignOwnership(const std::vector<std::string>& names, const char* allowed, Syscalls& sys) {
  std::string folder;
  if (sys.CurrentFolder(folder) != 0) folder = ".";
  if (allowed != nullptr && (std::string(allowed) == "*" || Trimmed(allowed) == Trimmed(folder))) return;
  const uid_t user = sys.EffectiveUser();
  std::string what;
  struct stat st {};
  if (sys.Stat(".", &st) == 0 && st.st_uid != user) {
    what = "the working folder " + folder;
  } else {
    for (const std::string& name : names) {
      // The entry itself, a link included: its owner is the one who could point it elsewhere.
      if (sys.LinkStat(name.c_str(), &st) == 0 && st.st_uid != user) {
        what = folder + "/" + name;
        break;
      }
    }
  }
  if (what.empty()) return;
  throw std::runtime_error("hdsweep: " + what + " belongs to " + UserText(st.st_uid) + ", not to " +
                           UserText(user) + ", who runs the program; it is not used.\n" +
                           "hdsweep: to use it anyway, start the program with HDSWEEP_SAFE_FOLDER=" + folder);
}

std::vector<std::string> InstalledHelpFiles(Syscalls& sys) {
  std::vector<std::string> out;
  char exe[4096];
  const long n = sys.ReadLink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) out.push_back(path.substr(0, slash) + "/../share/hdsweep/" + kHelpName);
  }
  return out;
}

}  // namespace hs
