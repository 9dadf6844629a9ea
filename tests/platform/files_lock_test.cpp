// The recording lock: who can hold it, and the leftovers taking it clears.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/files_fixture.h"
#include "replace_fixture.h"

namespace hs {
namespace {

namespace fs = std::filesystem;
using support::Entries;

// Whether a separate open of the lock file finds it held, as another copy would.
bool LockHeld(const std::string& dir) {
  int fd = open((dir + "/hdsweep.lck").c_str(), O_WRONLY);
  if (fd < 0) return false;
  bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return busy;
}

TEST_F(ReplaceTest, TheRecordingLockExcludesOtherCopiesUntilDropped) {
  PosixFileServices other(dir_.path());
  EXPECT_FALSE(LockHeld(dir_.path()));
  {
    std::unique_ptr<FileLock> lock = files_.LockForRecording("hdsweep.ini");
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(LockHeld(dir_.path()));
    EXPECT_EQ(other.LockForRecording("hdsweep.ini"), nullptr) << "another copy is told at once, not kept waiting";
    files_.ReplaceFile("HDSWEEP.INI", kNew);
    EXPECT_TRUE(LockHeld(dir_.path())) << "replacing the file keeps the lock";
  }
  EXPECT_FALSE(LockHeld(dir_.path()));
  EXPECT_NE(other.LockForRecording("hdsweep.ini"), nullptr);
}

// What someone who can read the folder and the statistics, but not write them, can lock: the
// folder, the statistics file (flock and a read lock), and not the lock file, which they cannot open.
TEST(LockFileTest, OnlyThoseWhoMayWriteTheStatisticsCanHoldIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  support::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  WriteRaw(dir / "hdsweep.ini", kOld);
  ASSERT_EQ(chmod((dir / "hdsweep.ini").c_str(), 0644), 0);
  PosixFileServices files(dir.path());
  files.LockForRecording("hdsweep.ini");  // makes the lock file
  struct stat st {};
  ASSERT_EQ(stat((dir / "hdsweep.lck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0200u) << "writable only by whoever may write the statistics";

  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(done[1]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    int ini = open((dir / "hdsweep.ini").c_str(), O_RDONLY);
    struct flock rd {};
    rd.l_type = F_RDLCK;
    int status = 0;
    if (flock(folder, LOCK_EX) != 0 || flock(ini, LOCK_SH) != 0 || fcntl(ini, F_OFD_SETLK, &rd) != 0) status = 201;
    if (open((dir / "hdsweep.lck").c_str(), O_WRONLY) >= 0 || open((dir / "hdsweep.lck").c_str(), O_RDONLY) >= 0)
      status = 202;
    char c = 0;
    if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) < 0) status = 203;
    _exit(status);
  }
  close(ready[1]);
  close(done[0]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_NE(files.LockForRecording("hdsweep.ini"), nullptr) << "no reader's lock keeps a recording waiting";
  close(done[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(ready[0]);
}

// Temporary files left by copies killed while writing are removed when the lock is taken; any
// other file, one of another user's, and one still being written (locked) stay.
TEST(LockFileTest, TakingItRemovesOurOwnLeftoversOnly) {
  support::TempDir dir;
  for (const char* name : {"HS0A1B2C.$$$", "HSZZZZZZ.$$$", "HS12345.$$$", "hs0a1b2c.$$$", "HS0A1B2C.TMP", "HSINUSE0.$$$"})
    WriteRaw(dir / name, "partial");
  fs::create_symlink(dir / "hdsweep.ini", dir / "HSLINKED.$$$");
  int in_use = open((dir / "HSINUSE0.$$$").c_str(), O_WRONLY);
  ASSERT_EQ(flock(in_use, LOCK_EX), 0);
  std::set<std::string> kept = {"HS12345.$$$", "hs0a1b2c.$$$", "HS0A1B2C.TMP", "HSINUSE0.$$$", "HSLINKED.$$$",
                                "hdsweep.lck"};
  if (geteuid() == 0) {
    WriteRaw(dir / "HSOTHER0.$$$", "someone else's");
    ASSERT_EQ(chown((dir / "HSOTHER0.$$$").c_str(), 65534, 65534), 0);
    kept.insert("HSOTHER0.$$$");
  }
  PosixFileServices files(dir.path());
  ASSERT_NE(files.LockForRecording("hdsweep.ini"), nullptr);
  EXPECT_EQ(Entries(dir.path()), kept);
  close(in_use);
}
}  // namespace
}  // namespace hs
