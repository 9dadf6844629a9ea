#include "platform/system/privileges.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace hs {
namespace {

bool ParseId(const char* text, unsigned long& out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  unsigned long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (v > 0x7FFFFFFFUL) return false;
  }
  out = v;
  return true;
}

void Check(int r, const char* what) {
  if (r < 0) throw std::runtime_error(std::string("hdsweep: cannot ") + what + ": " + std::strerror(-r));
}

constexpr uid_t kKeep = static_cast<uid_t>(-1);

}  // namespace

std::optional<InvokingUser> SudoUser(Syscalls& sys, const std::function<const char*(const char*)>& getenv) {
  if (sys.EffectiveUser() != 0) return std::nullopt;
  unsigned long uid = 0, gid = 0;
  if (!ParseId(getenv("SUDO_UID"), uid) || !ParseId(getenv("SUDO_GID"), gid) || uid == 0) return std::nullopt;
  InvokingUser user{static_cast<uid_t>(uid), static_cast<gid_t>(gid), {}};
  // Without an entry for the uid the user has no groups to know of but its own.
  if (sys.UserGroups(user.uid, getenv("SUDO_USER"), user.gid, user.groups) < 0) user.groups.clear();
  return user;
}

RootUse::RootUse(Syscalls& sys, std::optional<InvokingUser> user) : sys_(sys), user_(user) {
  if (!user_) return;
  // The user's own groups: root's supplementary groups are nothing the user had.
  if (user_->groups.empty()) {
    Check(sys_.SetGroups(1, &user_->gid), "give up root's groups");
  } else {
    Check(sys_.SetGroups(user_->groups.size(), user_->groups.data()), "take the invoking user's groups");
  }
  Check(sys_.SetResGid(kKeep, user_->gid, kKeep), "act as the invoking user's group");
  Check(sys_.SetResUid(kKeep, user_->uid, kKeep), "act as the invoking user");
}

RootUse::~RootUse() {
  if (left_) return;
  try {
    Leave();
  } catch (...) {
    // On the way out anyway; nothing is done as root after this.
  }
}

void RootUse::Enter() {
  if (!user_) return;
  Check(sys_.SetResUid(0, 0, 0), "become root again for the hardware");
  Check(sys_.SetResGid(0, 0, 0), "become root again for the hardware");
}

void RootUse::Leave() {
  left_ = true;
  if (user_) {
    // Group first: once the user ids are the user's, the right to change groups is gone.
    Check(sys_.SetResGid(user_->gid, user_->gid, user_->gid), "give up root's group");
    Check(sys_.SetResUid(user_->uid, user_->uid, user_->uid), "give up root");
    return;
  }
  // Started with the capability alone: nothing after the hardware needs it. Root itself, not
  // started by sudo, has no other user to be and stays as it is.
  // Best effort: the capability is defence in depth, and the program works without dropping it.
  if (sys_.EffectiveUser() != 0) sys_.DropCapabilities();
}

}  // namespace hs
