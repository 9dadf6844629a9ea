#pragma once
// Root only where the hardware needs it. Started as root by sudo, the program acts as the user
// who ran sudo from the start, so the folder, the files and the trace it makes are that user's;
// it is root again only while the back end takes its port access, its devices and its guardian,
// and the user for good after that. Started with the capability alone, it drops the capability
// once the hardware is taken.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

#include "platform/system/syscalls.h"

namespace hs {

struct InvokingUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary; empty: `gid` alone
};

// The user sudo names in SUDO_UID and SUDO_GID, when the program runs as root and both are
// plain numbers of a user other than root; otherwise nullopt. With the groups that user has at
// login (by SUDO_USER, or the uid's name), so a folder shared through a group still works.
std::optional<InvokingUser> SudoUser(Syscalls& sys, const std::function<const char*(const char*)>& getenv);

class RootUse {
 public:
  // Acts as `user` from now on (root only in the saved ids), or changes nothing without one.
  // Throws std::runtime_error with a message ready for stderr when the switch fails.
  RootUse(Syscalls& sys, std::optional<InvokingUser> user);
  // Leaves root for good if that has not happened yet.
  ~RootUse();
  RootUse(const RootUse&) = delete;
  RootUse& operator=(const RootUse&) = delete;

  // Root again, real and saved ids too: a guardian started now is root's, out of the user's reach.
  void Enter();
  // The user for good, with no capability left; throws when the system refuses the user ids.
  void Leave();

 private:
  Syscalls& sys_;
  std::optional<InvokingUser> user_;
  bool left_ = false;
};

}  // namespace hs
