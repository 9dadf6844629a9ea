// Working folders the program holds by their descriptor: one deeper than PATH_MAX, whose path no
// single call could take, and one swapped for a link to another folder while the program runs.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

// The whole file `name` in the folder open as `dir`.
std::string ReadAt(int dir, const char* name) {
  std::string out;
  const int fd = openat(dir, name, O_RDONLY);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

void WriteAt(int dir, const char* name, const std::string& bytes) {
  const int out = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0) << name;
  ASSERT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(out);
}

// rm -r of `name` in `dir`, a component at a time: a path too long for one call cannot be removed
// by name.
void RemoveAt(int dir, const std::string& name) {
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    unlinkat(dir, name.c_str(), 0);
    return;
  }
  DIR* d = fdopendir(fd);
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  for (const std::string& n : names) RemoveAt(fd, n);
  closedir(d);
  unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

TEST_F(ProgramTest, AFolderDeeperThanPathMaxAllowsForItsNamesStillRecords) {
  std::string home = dir_;
  while (home.size() + 201 < PATH_MAX - 8) {
    home += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  }
  home += "/" + std::string(PATH_MAX - 8 - home.size() - 1, 'e');
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_GT(home.size() + std::string("/HS000000.$$$").size(), static_cast<std::size_t>(PATH_MAX) - 1);
  const int folder = open(home.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_NO_FATAL_FAILURE(WriteAt(folder, "hdsweep.hlp", ReadFile(Path("hdsweep.hlp"))));

  LaunchMain({{"HDSWEEP_HOME", home}});
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "deep"));
  EXPECT_FALSE(h_->HasText("File Access / Error Window"));
  ExitWithEsc();
  EXPECT_EQ(ReadAt(folder, "hdsweep.ini"), StatisticsFile(today_, 1, 0));
  EXPECT_EQ(ReadAt(folder, "hdsweep.log"), LogHeader() + LogEntry('A', today_, "deep"));
  close(folder);
}

// A HDSWEEP_HOME whose own path passes PATH_MAX, made folder by folder from the one before: the
// program records there, shows the log, and again after a restart reads what it wrote.
TEST_F(ProgramTest, AHomeLongerThanPathMaxRecordsAndViews) {
  const std::string part(250, 'p');
  std::string home = dir_;
  int folder = open(dir_.c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  const int top = dup(folder);
  while (home.size() <= PATH_MAX + 100) {
    ASSERT_EQ(mkdirat(folder, part.c_str(), 0755), 0);
    const int next = openat(folder, part.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(next, 0);
    close(folder);
    folder = next;
    home += "/" + part;
  }
  struct stat st;
  ASSERT_EQ(stat(home.c_str(), &st), -1) << "the path must be too long for one call";
  ASSERT_EQ(errno, ENAMETOOLONG);
  ASSERT_NO_FATAL_FAILURE(WriteAt(folder, "hdsweep.hlp", ReadFile(Path("hdsweep.hlp"))));

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    LaunchMain({{"HDSWEEP_HOME", home}});
    EXPECT_TRUE(h_->HasText("Drive A: cleaned " + std::to_string(run - 1) + " Times"));
    ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "long " + std::to_string(run)));
    EXPECT_FALSE(h_->HasText("Error Window"));
    h_->Press(Key::kF2);
    ASSERT_TRUE(h_->WaitForText("Useage Log Viewer")) << "log viewer not shown";
    const std::string entry = LogEntry('A', today_, "long " + std::to_string(run));
    ASSERT_TRUE(h_->WaitForText(entry.substr(0, entry.size() - 2))) << "the new entry not shown";
    h_->Press(Key::kEsc);
    ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Useage Log Viewer") && h_->HasText(kKeyLine); }));
    ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
    ExitWithEsc();
  }
  EXPECT_EQ(ReadAt(folder, "hdsweep.ini"), StatisticsFile(today_, 2, 0));
  EXPECT_EQ(ReadAt(folder, "hdsweep.log"),
            LogHeader() + LogEntry('A', today_, "long 1") + LogEntry('A', today_, "long 2"));
  close(folder);
  if (!HasFailure()) RemoveAt(top, part);
  close(top);
}

// The folder the program started in is renamed and a link to another folder put in its place:
// the run is still recorded in the folder that was checked, and the other one is not written.
TEST_F(ProgramTest, AHomeSwappedForALinkAfterStartDoesNotSteerTheWrites) {
  const std::string home = Path("home"), moved = Path("moved"), other = Path("other");
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  WriteFile(home + "/hdsweep.hlp", ReadFile(Path("hdsweep.hlp")));
  WriteFile(home + "/hdsweep.ini", StatisticsFile("July 4, 1995", 3, 5));
  const std::string theirs = StatisticsFile("July 4, 1995", 7, 7);
  WriteFile(other + "/hdsweep.ini", theirs);

  LaunchMain({{"HDSWEEP_HOME", home}});
  ASSERT_TRUE(h_->HasText("Drive A: cleaned 3 Times"));
  ASSERT_EQ(rename(home.c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(other.c_str(), home.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "swapped"));
  EXPECT_FALSE(h_->HasText("Error Window"));
  EXPECT_TRUE(h_->HasText("Drive A: cleaned 4 Times"));
  ExitWithEsc();
  EXPECT_EQ(ReadFile(moved + "/hdsweep.ini"), StatisticsFile(today_, 4, 5));
  EXPECT_EQ(ReadFile(moved + "/hdsweep.log"), LogHeader() + LogEntry('A', today_, "swapped"));
  EXPECT_EQ(ReadFile(other + "/hdsweep.ini"), theirs);
  EXPECT_FALSE(FileExists(other + "/hdsweep.log"));
  EXPECT_FALSE(FileExists(other + "/hdsweep.lck"));
}

}  // namespace
}  // namespace hs::e2e
