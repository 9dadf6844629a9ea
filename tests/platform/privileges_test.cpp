// Root only for the hardware: who the program acts as, when it is root again, and that a refused
// switch stops the start instead of leaving the program root.
#include "platform/system/privileges.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/hardware/pc_hardware.h"
#include "support/error_of.h"
#include "support/fake_syscalls.h"

namespace hs {
namespace {

using Calls = std::vector<std::string>;
using support::FakeSyscalls;
using support::MessageOf;

// Looks names up as getenv does: a name missing from the map gives null, not an empty string. The
// closure owns the map, and the pointers it returns lead into that map, so they last no longer
// than the closure.
std::function<const char*(const char*)> Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(SudoUser, OnlyRootStartedBySudoForAnotherUserHasOne) {
  struct Case {
    const char* name;
    uid_t euid;
    std::map<std::string, std::string> env;
    bool has_user;
  };
  // The refused numbers each fail differently: 1000x starts as a number but has a tail, -1 would
  // tell setresuid to leave an id unchanged, and 99999999999 is above 4294967295, the most a
  // 32-bit uid_t holds.
  const Case cases[] = {
      {"sudo from uid 1000", 0, {{"SUDO_UID", "1000"}, {"SUDO_GID", "100"}}, true},
      {"not root: the variables are anybody's to set", 1000, {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, false},
      {"root without sudo", 0, {}, false},
      {"sudo from root", 0, {{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, false},
      {"no group", 0, {{"SUDO_UID", "1000"}}, false},
      {"not a number", 0, {{"SUDO_UID", "1000x"}, {"SUDO_GID", "100"}}, false},
      {"negative", 0, {{"SUDO_UID", "-1"}, {"SUDO_GID", "100"}}, false},
      {"too large", 0, {{"SUDO_UID", "99999999999"}, {"SUDO_GID", "100"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSyscalls sys;
    sys.euid = c.euid;
    std::optional<InvokingUser> user = SudoUser(sys, Env(c.env));
    ASSERT_EQ(user.has_value(), c.has_user);
    // Only the first row expects a user, so its ids can be checked against fixed numbers.
    if (user) {
      EXPECT_EQ(user->uid, 1000u);
      EXPECT_EQ(user->gid, 100u);
    }
  }
}

// The invoking user's groups come along, so a folder shared through one of them still works;
// a uid the system does not know has its own group alone.
TEST(SudoUser, BringsTheGroupsTheUserHasAtLogin) {
  const auto sudo = Env({{"SUDO_UID", "1000"}, {"SUDO_GID", "100"}, {"SUDO_USER", "ann"}});
  FakeSyscalls sys;
  sys.user_groups[1000] = {100, 20, 44};
  std::optional<InvokingUser> user = SudoUser(sys, sudo);
  ASSERT_TRUE(user);
  EXPECT_EQ(sys.TakeCalls(), (Calls{"groups of 1000 ann"}));
  EXPECT_EQ(user->groups, (std::vector<gid_t>{100, 20, 44}));
  RootUse root(sys, *user);
  // The order matters: once the effective uid is 1000 the kernel no longer allows setgroups, so
  // groups go first, then the gid, and the uid last. A dash marks an id left as it was.
  EXPECT_EQ(sys.TakeCalls(), (Calls{"setgroups 100 20 44", "setresgid - 100 -", "setresuid - 1000 -"}));
  root.Leave();
  // No Enter came before this, so Leave runs with effective ids 1000 and 100. Those are ids the
  // process already holds, so it may set all three to them without being root.
  EXPECT_EQ(sys.TakeCalls(), (Calls{"setresgid 100 100 100", "setresuid 1000 1000 1000"}));

  FakeSyscalls unknown;
  user = SudoUser(unknown, sudo);
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->groups.empty());
  RootUse alone(unknown, *user);
  // The calls were not taken after SudoUser, so the lookup heads this list. With no groups found,
  // setgroups still runs, with the gid 100 alone, so that root's own groups are not kept.
  EXPECT_EQ(unknown.TakeCalls(), (Calls{"groups of 1000 ann", "setgroups 100", "setresgid - 100 -", "setresuid - 1000 -"}));
}

TEST(RootUse, ActsAsTheUserIsRootOnlyForTheHardwareAndThenTheUserForGood) {
  FakeSyscalls sys;
  RootUse root(sys, InvokingUser{1000, 100, {}});
  // Acting as the user, with root kept only in the real and saved ids.
  EXPECT_EQ(sys.TakeCalls(), (Calls{"setgroups 100", "setresgid - 100 -", "setresuid - 1000 -"}));
  root.Enter();
  // The way back starts with the uid, which the 0 kept in the real and saved ids permits, and the
  // gid follows. The supplementary groups stay the user's.
  EXPECT_EQ(sys.TakeCalls(), (Calls{"setresuid 0 0 0", "setresgid 0 0 0"}));
  root.Leave();
  EXPECT_EQ(sys.TakeCalls(), (Calls{"setresgid 100 100 100", "setresuid 1000 1000 1000"}));
}

TEST(RootUse, WithoutSudoRootStaysAndACapabilityIsDropped) {
  for (uid_t euid : {0u, 1000u}) {
    SCOPED_TRACE(euid);
    FakeSyscalls sys;
    sys.euid = euid;
    {
      RootUse root(sys, std::nullopt);
      root.Enter();
      // Read without taking, inside the block, so this covers the constructor and Enter but not
      // the destructor.
      EXPECT_TRUE(sys.calls.empty());
    }
    // The destructor leaves, as an early end does.
    EXPECT_EQ(sys.TakeCalls(), euid == 0 ? Calls{} : Calls{"capset none"});
  }
}

TEST(RootUse, ARefusedSwitchStopsTheStart) {
  for (const char* call : {"setgroups", "setresgid", "setresuid"}) {
    SCOPED_TRACE(call);
    FakeSyscalls sys;
    // Set before construction, so the constructor itself meets the refusal and must throw,
    // whichever of its three calls it is.
    sys.id_error[call] = EPERM;
    EXPECT_NE(MessageOf([&] { RootUse root(sys, InvokingUser{1000, 100, {}}); }).find("Operation not permitted"),
              std::string::npos);
  }
  FakeSyscalls sys;
  RootUse root(sys, InvokingUser{1000, 100, {}});
  // Set only after the constructor has succeeded, so the first refused call is the one in Leave.
  sys.id_error["setresuid"] = EAGAIN;
  EXPECT_EQ(MessageOf([&] { root.Leave(); }), "hdsweep: cannot give up root: Resource temporarily unavailable");
}

TEST(RootUse, TheHardwareIsTakenAsRootAndTheTraceAsTheUser) {
  FakeClock clock;
  FakeSyscalls sys;
  sys.clock = &clock;
  sys.socket_in = {{0, 'R'}, {60000, 0}};
  sys.existing = {"/opt/hs/bin/hs-motor-guard"};
  sys.dev_mem[pc::kEquipmentAddress] = 0x41;
  RootUse root(sys, InvokingUser{1000, 100, {}});
  // Drops the constructor's own switches, so the list below holds only what MakeHardware does.
  sys.TakeCalls();
  HardwareOptions options;
  options.backend = HardwareBackend::kPorts;
  options.trace_path = "/home/u/trace";
  auto hw = MakeHardware(options, clock, sys, &root);
  Calls calls = sys.TakeCalls();
  // Matches by prefix and gives the index of the first such call, or -1 when there is none.
  auto at = [&](const std::string& call) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind(call, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  // Without this check a missing open would give -1, which is less than any index, and the next
  // comparison would pass.
  ASSERT_GE(at("open /home/u/trace"), 0);
  EXPECT_LT(at("open /home/u/trace"), at("setresuid 0 0 0"));
  EXPECT_LT(at("setresuid 0 0 0"), at("ioperm"));
  EXPECT_LT(at("fork"), at("setresuid 1000 1000 1000"));
  // The test never calls Leave: MakeHardware gives up root itself through the pointer it was
  // handed, and makes no system call after that.
  EXPECT_EQ(calls.back(), "setresuid 1000 1000 1000");
}

}  // namespace
}  // namespace hs
