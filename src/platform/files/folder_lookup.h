#pragma once
// Inside the files room: how a name given to the file services is found on disk from the held
// folder, and where a write to it really lands.
#include <optional>
#include <string>

#include "platform/files/held_folder.h"

namespace hs {

std::string JoinPath(const std::string& dir, const std::string& leaf);
// The folder part of `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

// Where a name points: the folder descriptor its path is reached from (AT_FDCWD for an absolute
// path elsewhere), the folder to search from there, the folder part as the caller wrote it, and
// the last component, whose letter case is matched loosely.
struct Location {
  int at;
  std::string dir;
  std::string prefix;
  std::string leaf;
  std::string PathOf(const std::string& on_disk) const { return JoinPath(dir, on_disk); }
};

// A bare or relative name is looked for from the held folder, and so is an absolute one inside
// it, so its length never counts against PATH_MAX. Throws DosError for a bad name or a held
// folder that could not be opened.
Location Locate(const HeldFolder& folder, const std::string& name);

enum class Kind { kMissing, kVisible, kHidden, kOther };
Kind Examine(Syscalls& sys, int at, const std::string& path);

// The on-disk name of the first visible regular file matching loc.leaf, exact case first.
std::optional<std::string> FindIn(Syscalls& sys, const Location& loc);

// The on-disk name to write to: an existing match, else the name as given. Refuses to write
// over something that is not an ordinary visible file.
std::string ResolveForWrite(Syscalls& sys, const Location& loc);

// Where writing `path` (from `at`) really lands. A link is followed only under the kernel's
// protected-symlinks rule: it belongs to us or to the owner of its folder; so a link planted in
// a shared folder cannot steer our writes into someone else's file.
std::string FollowSafely(Syscalls& sys, int at, std::string path);

}  // namespace hs
