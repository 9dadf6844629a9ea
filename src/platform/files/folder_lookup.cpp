/*
 * Turns a requested name into a folder and leaf, then into the spelling stored on disk. Locate
 * does the split, and its result feeds FindIn, which lists the folder and lets Examine accept or
 * reject candidates. ResolveForWrite adds the choice of a name to create, while FollowSafely
 * separately walks a path through its symbolic links.
 */
#include "platform/files/folder_lookup.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/files/posix_text_file.h"
#include "platform/system/errors.h"

namespace hs {

// Leaves out "." so that FolderOf and JoinPath round-trip: "a" splits into "." and joins back to
// "a", not "./a".
std::string JoinPath(const std::string& dir, const std::string& leaf) {
  if (dir == ".") return leaf;
  if (!dir.empty() && dir.back() == '/') return dir + leaf;
  return dir + "/" + leaf;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// A negative descriptor holds the errno of a failed open, reported only when the folder is needed.
int Held(const HeldFolder& folder) {
  if (folder.fd() < 0) ThrowErrno(-folder.fd(), true);
  return folder.fd();
}

}  // namespace

Location Locate(const HeldFolder& folder, const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) throw DosError(err::kBadFileName);
  Location loc{AT_FDCWD, ".", {}, {}};
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    loc.leaf = name;
  } else {
    loc.prefix = name.substr(0, slash + 1);
    loc.leaf = name.substr(slash + 1);
    const std::string dir = slash == 0 ? "/" : name.substr(0, slash);
    if (name[0] != '/') loc.dir = loc.prefix;
    // With the held folder named "/data", "/data/a.txt" keeps dir "." and goes through its
    // descriptor; "/other/a.txt" gets dir "/other/" and never needs that descriptor.
    if (name[0] == '/' && dir != folder.name()) {  // elsewhere: reached by its own path
      if (loc.leaf.empty()) throw DosError(err::kBadFileName);
      loc.dir = loc.prefix;
      return loc;
    }
  }
  if (loc.leaf.empty()) throw DosError(err::kBadFileName);
  loc.at = Held(folder);
  return loc;
}

Kind Examine(Syscalls& sys, int at, const std::string& path) {
  struct stat st;
  // Flags of 0 follow links, so a link to a regular file counts as one and a dangling link as
  // missing.
  if (sys.StatAt(at, path.c_str(), &st, 0) != 0) return Kind::kMissing;
  // Only regular files are looked into: opening a device can have side effects.
  if (!S_ISREG(st.st_mode)) return Kind::kOther;
  std::uint32_t attrs = 0;
  // Fails with ENOTTY off FAT, where nothing is hidden; an unreadable file is visible, and
  // Open reports it properly.
  const int r = sys.FatAttributesAt(at, path.c_str(), attrs);
  if (r == -ENODEV) return Kind::kOther;  // swapped since the look
  if (r == 0 && (attrs & (ATTR_HIDDEN | ATTR_SYS)) != 0) return Kind::kHidden;
  return Kind::kVisible;
}

// The folder is listed even for an exact match so a case-folding file system still yields the
// stored spelling.
std::optional<std::string> FindIn(Syscalls& sys, const Location& loc) {
  std::vector<std::string> entries;
  if (const int r = sys.ListFolderAt(loc.at, loc.dir.c_str(), entries); r != 0) {
    if (r == -EACCES) {  // not listable, but the name itself may still be reachable
      if (Examine(sys, loc.at, loc.PathOf(loc.leaf)) == Kind::kVisible) return loc.leaf;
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

  // An exact match that is a directory or hidden does not end the search; another letter case may
  // still be visible.
  if (exact && Examine(sys, loc.at, loc.PathOf(loc.leaf)) == Kind::kVisible) return loc.leaf;
  std::sort(others.begin(), others.end());  // listing order is arbitrary; keep the choice stable
  for (const std::string& other : others) {
    if (Examine(sys, loc.at, loc.PathOf(other)) == Kind::kVisible) return other;
  }
  return std::nullopt;
}

std::string ResolveForWrite(Syscalls& sys, const Location& loc) {
  if (auto found = FindIn(sys, loc)) return *found;
  // FindIn also returns nothing when the name is taken by something unusable, so only a look at
  // the leaf itself shows whether it is free to create.
  switch (Examine(sys, loc.at, loc.PathOf(loc.leaf))) {
    case Kind::kOther:
    case Kind::kHidden: throw DosError(err::kPathFileAccessError);
    default: return loc.leaf;
  }
}

std::string FollowSafely(Syscalls& sys, int at, std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    // A path that cannot be examined is returned as it stands, so a link to a file not yet created
    // yields its target.
    if (sys.StatAt(at, path.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) return path;
    const std::string folder = FolderOf(path);
    struct stat dir;
    if (const int r = sys.StatAt(at, folder.c_str(), &dir, 0); r != 0) ThrowErrno(-r, true);
    if (link.st_uid != sys.EffectiveUser() && link.st_uid != dir.st_uid) throw DosError(err::kPathFileAccessError);
    std::vector<char> buf(4096);
    const long n = sys.ReadLinkAt(at, path.c_str(), buf.data(), buf.size());
    if (n < 0) ThrowErrno(static_cast<int>(-n));
    // readlink cuts long targets without an error, so a full buffer may hold only part of one.
    if (static_cast<std::size_t>(n) == buf.size()) throw DosError(err::kBadFileName);
    std::string target(buf.data(), static_cast<std::size_t>(n));
    // Relative targets start at the link's own folder: "sub/a" pointing to "b" becomes "sub/b".
    path = target[0] == '/' ? target : JoinPath(folder, target);
  }
  // Also reached by a long chain without a loop: 39 links resolve, 40 do not.
  throw DosError(err::kPathFileAccessError);  // a loop of links
}

}  // namespace hs
