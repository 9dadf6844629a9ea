/*
 * Sets up the working folder and vets its owner. EnterHomeFolder opens it once, and the HeldFolder
 * it returns carries the descriptor through which the help file is looked up and created and, in
 * RefuseForeignOwnership, owners are read. InstalledHelpFiles yields a candidate path of the kind
 * EnterHomeFolder takes as a source. Failures to open the home and foreign owners end in
 * std::runtime_error, while a failed help copy stays silent.
 */
#include "platform/files/home_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files/folder_lookup.h"
#include "platform/system/errors.h"

namespace hs {
namespace {

constexpr char kHelpName[] = "hdsweep.hlp";

std::runtime_error Failure(const std::string& home, int error) {
  return std::runtime_error("hdsweep: cannot use HDSWEEP_HOME=" + home + ": " + std::strerror(error));
}

// In any letter case, found the way the program itself will look for it.
bool HasHelpFile(const HeldFolder& folder) {
  try {
    return FindIn(folder.sys(), Locate(folder, kHelpName)).has_value();
  } catch (const DosError&) {
    // A failed lookup counts as no help file; the copy that follows creates exclusively, so a
    // wrong "no" cannot overwrite one.
    return false;
  }
}

// Copies `from` to a new file in `folder`; never replaces anything already there.
void CopyHelp(const HeldFolder& folder, const std::string& from) {
  Syscalls& sys = folder.sys();
  Fd in(sys, sys.Open(from.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (in.get() < 0) return;
  const int out = sys.OpenAt(folder.fd(), kHelpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  // Sync and close stand left of the && so that both run even after a failed copy; otherwise the
  // descriptor would leak.
  ok = sys.Fsync(out) == 0 && ok;
  ok = sys.Close(out) == 0 && ok;
  // A half copy would be shown as the help text: better none, and the missing-files notice.
  if (!ok) sys.UnlinkAt(folder.fd(), kHelpName);
}

}  // namespace

HeldFolder EnterHomeFolder(const std::string& home, const std::vector<std::string>& help_sources, Syscalls& sys) {
  HeldFolder folder = HeldFolder::Open(sys, home, !home.empty());
  if (home.empty()) return folder;
  // A failed open is held as -errno, so the sign is turned back for strerror.
  if (folder.fd() < 0) throw Failure(home, -folder.fd());
  if (HasHelpFile(folder)) return folder;
  for (const std::string& from : help_sources) {
    struct stat st {};
    if (sys.Stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    CopyHelp(folder, from);
    // Only the first regular file is tried, even if copying it fails.
    break;
  }
  return folder;
}

namespace {

std::string UserText(uid_t uid) {
  // getpwuid may reuse its static record, so the name is copied out before the next call.
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) + " (" + std::to_string(uid) + ")" : std::to_string(uid);
}

std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

void RefuseForeignOwnership(const HeldFolder& held, const std::vector<std::string>& names, const char* allowed) {
  const std::string& folder = held.name();
  // Compared as text after trimming: "/srv/hs/" allows "/srv/hs", but a relative spelling does not
  // match the absolute name.
  if (allowed != nullptr && (std::string(allowed) == "*" || Trimmed(allowed) == Trimmed(folder))) return;
  Syscalls& sys = held.sys();
  const uid_t user = sys.EffectiveUser();
  std::string what;
  // Shared by both checks: whichever sets `what` leaves the foreign owner here for the message.
  struct stat st {};
  if (held.fd() >= 0 && sys.FStat(held.fd(), &st) == 0 && st.st_uid != user) {
    what = "the working folder " + folder;
  } else if (held.fd() >= 0) {
    for (const std::string& name : names) {
      // The entry itself, a link included: its owner is the one who could point it elsewhere.
      if (sys.StatAt(held.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != user) {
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
    // readlink adds no terminator, so the length comes from n.
    std::string path(exe, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    // "/usr/bin/hdsweep" gives "/usr/bin/../share/hdsweep/hdsweep.hlp".
    if (slash != std::string::npos) out.push_back(path.substr(0, slash) + "/../share/hdsweep/" + kHelpName);
  }
  return out;
}

}  // namespace hs
