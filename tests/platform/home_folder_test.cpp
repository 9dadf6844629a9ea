#include "platform/files/home_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace hs {
namespace {

using support::ReadFile;
using support::TempDir;
using support::WriteFile;

// The folder is held, never entered: the current folder stays where the test started.
struct HomeFolderTest : ::testing::Test {
  TempDir dir;
  std::string start = std::filesystem::current_path().string();
  std::string installed = dir.path() + "/share/hdsweep.hlp";
  const std::string help = "Help\r\n\xB0 text\r\n";
  HomeFolderTest() {
    std::filesystem::create_directories(dir.path() + "/share");
    WriteFile(installed, help);
  }
  ~HomeFolderTest() override { std::filesystem::current_path(start); }
  std::string Here() { return std::filesystem::current_path().string(); }
  // The held descriptor is `path`'s folder, and it is named by `path`.
  static void ExpectHolds(const HeldFolder& held, const std::string& path) {
    struct stat by_fd {}, by_path {};
    ASSERT_EQ(fstat(held.fd(), &by_fd), 0);
    ASSERT_EQ(stat(path.c_str(), &by_path), 0);
    EXPECT_EQ(by_fd.st_ino, by_path.st_ino);
    EXPECT_EQ(held.name(), path);
  }
};

TEST_F(HomeFolderTest, AMissingFolderIsMadeAndGivenTheInstalledHelpFile) {
  const std::string home = dir.path() + "/a/b/home";
  ExpectHolds(EnterHomeFolder(home, {dir.path() + "/nowhere.hlp", installed}), home);
  EXPECT_EQ(Here(), start);
  EXPECT_EQ(ReadFile(home + "/hdsweep.hlp"), help);
}

// Made and reached a folder at a time, so no call is given the whole path.
TEST_F(HomeFolderTest, AMissingFolderLongerThanPathMaxIsMadeAndHeld) {
  const std::string part(250, 'p');
  std::string home = dir.path();
  while (home.size() <= PATH_MAX) home += "/" + part;
  const HeldFolder held = EnterHomeFolder(home, {installed});
  ASSERT_GE(held.fd(), 0);
  EXPECT_EQ(held.name(), home);
  const int help = openat(held.fd(), "hdsweep.hlp", O_RDONLY);
  ASSERT_GE(help, 0);
  char buf[64] = {};
  EXPECT_EQ(read(help, buf, sizeof buf), static_cast<ssize_t>(this->help.size()));
  EXPECT_EQ(std::string(buf), this->help);
  close(help);
  // The chain it made, from the top down, ends in the held folder.
  int at = open(dir.path().c_str(), O_PATH | O_DIRECTORY);
  for (std::size_t n = (home.size() - dir.path().size()) / (part.size() + 1); n > 0; --n) {
    const int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(next, 0);
    close(at);
    at = next;
  }
  struct stat mine {}, made {};
  ASSERT_EQ(fstat(at, &made), 0);
  ASSERT_EQ(fstat(held.fd(), &mine), 0);
  EXPECT_EQ(mine.st_ino, made.st_ino);
  close(at);
  std::filesystem::remove_all(dir.path() + "/" + part);  // may stop short: the TempDir cleans up
}

TEST_F(HomeFolderTest, AFolderWithItsOwnHelpFileKeepsIt) {
  for (const char* name : {"hdsweep.hlp", "HDSWEEP.HLP"}) {
    SCOPED_TRACE(name);
    const std::string home = dir.path() + "/home-" + name;
    std::filesystem::create_directories(home);
    WriteFile(home + "/" + name, "mine\r\n");
    ExpectHolds(EnterHomeFolder(home, {installed}), home);
    EXPECT_EQ(ReadFile(home + "/" + name), "mine\r\n");
    EXPECT_EQ(support::Entries(home).size(), 1u) << "no second copy beside it";
  }
}

TEST_F(HomeFolderTest, NoInstalledHelpFileLeavesTheFolderForTheMissingFilesNotice) {
  const std::string home = dir.path() + "/empty";
  // A folder is not a help file.
  ExpectHolds(EnterHomeFolder(home, {dir.path() + "/nowhere.hlp", dir.path() + "/share"}), home);
  EXPECT_TRUE(support::Entries(home).empty());
}

TEST_F(HomeFolderTest, AFolderThatCannotBeMadeOrEnteredIsAnErrorNamingIt) {
  WriteFile(dir.path() + "/plain", "x");
  for (const std::string& home : {dir.path() + "/plain", dir.path() + "/plain/below"}) {
    try {
      EnterHomeFolder(home, {installed});
      ADD_FAILURE() << home << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("HDSWEEP_HOME=" + home), std::string::npos) << e.what();
    }
    EXPECT_EQ(Here(), start);
  }
}

}  // namespace
}  // namespace hs

namespace hs {
namespace {

// A folder, or a file the program writes, that another user owns is refused with a message that
// says whose it is and how to allow it; the allowance names the folder, or any folder.
TEST_F(HomeFolderTest, AFolderOrFileOfAnotherUserIsRefusedUnlessAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  struct Case {
    const char* what;
    const char* foreign;  // "." for the folder, else the entry given to uid 65534
    const char* allowed;  // HDSWEEP_SAFE_FOLDER, nullptr for unset; "HERE" for the folder's path
    bool refused;
  };
  const Case cases[] = {
      {"all ours", nullptr, nullptr, false},
      {"another user's folder", ".", nullptr, true},
      {"another user's statistics", "hdsweep.ini", nullptr, true},
      {"another user's link as the log", "hdsweep.log", nullptr, true},
      {"another user's folder, allowed by name", ".", "HERE", false},
      {"another user's folder, allowed by name with a slash", ".", "HERE/", false},
      {"another user's folder, any allowed", ".", "*", false},
      {"another user's folder, a different one allowed", ".", "/elsewhere", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    WriteFile(home / "hdsweep.ini", "[Headsweep v1.0]\r\n");
    ASSERT_EQ(symlink("hdsweep.ini", (home / "hdsweep.log").c_str()), 0);
    if (c.foreign != nullptr) {
      ASSERT_EQ(lchown((home / c.foreign).c_str(), 65534, 65534), 0);
    }
    const std::string allowed = c.allowed == nullptr ? "" : std::string(c.allowed) == "HERE" ? home.path()
                                : std::string(c.allowed) == "HERE/"                        ? home.path() + "/"
                                                                                           : c.allowed;
    std::string message;
    try {
      RefuseForeignOwnership(HeldFolder::Open(RealSyscalls(), home.path()), {"hdsweep.ini", "hdsweep.log", "hdsweep.lck"},
                             c.allowed ? allowed.c_str() : nullptr);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(!message.empty(), c.refused) << message;
    if (c.refused) {
      EXPECT_NE(message.find("belongs to nobody (65534), not to root (0)"), std::string::npos) << message;
      EXPECT_NE(message.find("HDSWEEP_SAFE_FOLDER=" + home.path()), std::string::npos) << message;
    }
  }
}

// Held through a link, the folder is named by the path the user gave, not by where it leads:
// that is the name the message shows, and the one that allows it.
TEST_F(HomeFolderTest, AForeignFolderReachedThroughALinkIsNamedAsGiven) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  TempDir home;
  ASSERT_EQ(chown(home.path().c_str(), 65534, 65534), 0);
  const std::string link = dir.path() + "/link";
  ASSERT_EQ(symlink(home.path().c_str(), link.c_str()), 0);
  const HeldFolder held = EnterHomeFolder(link, {});
  std::string message;
  try {
    RefuseForeignOwnership(held, {"hdsweep.ini"}, nullptr);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("the working folder " + link + " belongs to nobody"), std::string::npos) << message;
  EXPECT_NE(message.find("HDSWEEP_SAFE_FOLDER=" + link), std::string::npos) << message;
  EXPECT_NO_THROW(RefuseForeignOwnership(held, {"hdsweep.ini"}, link.c_str()));
}

}  // namespace
}  // namespace hs
