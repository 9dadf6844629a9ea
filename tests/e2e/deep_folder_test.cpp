// A working folder so deep that its path plus a file name passes PATH_MAX: the program still
// records there, since it reaches its files from the folder it works in.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
  const std::string help = ReadFile(Path("hdsweep.hlp"));
  const int out = openat(folder, "hdsweep.hlp", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(out, help.data(), help.size()), static_cast<ssize_t>(help.size()));
  close(out);

  LaunchMain({{"HDSWEEP_HOME", home}});
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "deep"));
  EXPECT_FALSE(h_->HasText("File Access / Error Window"));
  ExitWithEsc();
  EXPECT_EQ(ReadAt(folder, "hdsweep.ini"), StatisticsFile(today_, 1, 0));
  EXPECT_EQ(ReadAt(folder, "hdsweep.log"), LogHeader() + LogEntry('A', today_, "deep"));
  close(folder);
}

}  // namespace
}  // namespace hs::e2e
