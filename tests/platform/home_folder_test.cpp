#include "platform/files/home_folder.h"

#include <gtest/gtest.h>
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

// Each case enters a folder: the test goes back to where it started.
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
};

TEST_F(HomeFolderTest, AMissingFolderIsMadeAndGivenTheInstalledHelpFile) {
  const std::string home = dir.path() + "/a/b/home";
  EnterHomeFolder(home, {dir.path() + "/nowhere.hlp", installed});
  EXPECT_EQ(Here(), home);
  EXPECT_EQ(ReadFile(home + "/hdsweep.hlp"), help);
}

TEST_F(HomeFolderTest, AFolderWithItsOwnHelpFileKeepsIt) {
  for (const char* name : {"hdsweep.hlp", "HDSWEEP.HLP"}) {
    SCOPED_TRACE(name);
    const std::string home = dir.path() + "/home-" + name;
    std::filesystem::create_directories(home);
    WriteFile(home + "/" + name, "mine\r\n");
    EnterHomeFolder(home, {installed});
    EXPECT_EQ(Here(), home);
    EXPECT_EQ(ReadFile(home + "/" + name), "mine\r\n");
    EXPECT_EQ(support::Entries(home).size(), 1u) << "no second copy beside it";
    std::filesystem::current_path(start);
  }
}

TEST_F(HomeFolderTest, NoInstalledHelpFileLeavesTheFolderForTheMissingFilesNotice) {
  const std::string home = dir.path() + "/empty";
  EnterHomeFolder(home, {dir.path() + "/nowhere.hlp", dir.path() + "/share"});  // a folder is not a help file
  EXPECT_EQ(Here(), home);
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
