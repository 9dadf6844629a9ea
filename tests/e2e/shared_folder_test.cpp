// Started by sudo, the program gives up root for the invoking user with that user's groups, so a
// working folder the user reaches only through a supplementary group still works. The user and
// the group are made for real, in a private mount namespace's own /etc/passwd and /etc/group.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/guardian_fixture.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"

namespace hs::e2e {
namespace {

constexpr uid_t kUser = 4711;
constexpr gid_t kOwnGroup = 4711;
constexpr gid_t kTeam = 4712;

using SharedFolderTest = GuardianTest;

TEST_F(SharedFolderTest, UnderSudoAFolderOfTheUsersGroupIsWorkedIn) {
  if (!support::CanUseMountNamespace()) GTEST_SKIP() << "needs root and a private mount namespace";
  support::TempDir etc("hs_shared_etc_");
  WriteFile(etc / "passwd", ReadFile("/etc/passwd") + "hsshared:x:4711:4711::/nonexistent:/usr/sbin/nologin\n");
  WriteFile(etc / "group", ReadFile("/etc/group") + "hsshared:x:4711:\nhsteam:x:4712:hsshared\n");
  // Root's folder, open to the team only; what is made in it is the team's (set-group-id).
  for (const auto& [name, mode] : {std::pair{std::string(), 02770}, std::pair{std::string("/hdsweep.hlp"), 0640}}) {
    ASSERT_EQ(chown((dir_ + name).c_str(), 0, kTeam), 0);
    ASSERT_EQ(chmod((dir_ + name).c_str(), static_cast<mode_t>(mode)), 0);
  }
  LaunchOptions o = Options({{"SUDO_UID", std::to_string(kUser)},
                             {"SUDO_GID", std::to_string(kOwnGroup)},
                             {"SUDO_USER", "hsshared"},
                             {"HDSWEEP_SAFE_FOLDER", dir_}});
  o.args = {"-m", "--propagation", "private", "/bin/sh", "-c",
            "mount --bind \"$0\" /etc/passwd && mount --bind \"$1\" /etc/group && exec \"$2\"", etc / "passwd",
            etc / "group", o.path};
  o.path = "/usr/bin/unshare";
  Launch(o);
  ASSERT_NO_FATAL_FAILURE(WaitMain());
  EXPECT_EQ(StatusField(h_->pid(), "Uid").substr(0, 4), std::to_string(kUser));
  EXPECT_EQ(StatusField(h_->pid(), "Groups"), std::to_string(kOwnGroup) + " " + std::to_string(kTeam));
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "team"));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 1, 0));
  struct stat st {};
  ASSERT_EQ(stat(Path("hdsweep.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kTeam);
  ExitWithEsc();
}

}  // namespace
}  // namespace hs::e2e
