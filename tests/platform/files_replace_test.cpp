// Writing files safely: the atomic replace step by step through the system-call seam, closing,
// temporary files of our own, the recording lock, write-protected files and links.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <utility>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/system/errors.h"
#include "platform/files_fixture.h"
#include "platform/system/signals.h"
#include "support/error_of.h"
#include "scripted_file_syscalls.h"

namespace hs {
namespace {

namespace fs = std::filesystem;
using Call = ScriptedFileSyscalls::Call;
using support::Entries;
using support::ErrorOf;
using support::ReadFile;

const std::string kOld = "[Headsweep v1.0]\r\nJuly 4, 1995\r\n3\r\n5\r\n";
const std::vector<std::string> kNew = {"[Headsweep v1.0]", "December 23, 2026", "4", "5"};
const std::string kNewBytes = "[Headsweep v1.0]\r\nDecember 23, 2026\r\n4\r\n5\r\n";

class ReplaceTest : public ::testing::Test {
 protected:
  support::TempDir dir_;
  ScriptedFileSyscalls sys_;
  PosixFileServices files_{dir_.path(), sys_};
  std::string Folder() const { return fs::path(dir_.path()).filename().string(); }

  // The seam's log with the temporary file's random name as <temp>; false if it is not 8.3.
  std::vector<std::string> Steps() const {
    static const std::regex temp("HS[0-9A-Z]{6}\\.\\$\\$\\$");
    std::vector<std::string> out;
    for (const std::string& s : sys_.log()) out.push_back(std::regex_replace(s, temp, "<temp>"));
    return out;
  }
};

TEST_F(ReplaceTest, SyncsTheNewFileBeforeTheRenameAndTheFolderAfterIt) {
  WriteRaw(dir_ / "HDSWEEP.INI", kOld);
  files_.ReplaceFile("hdsweep.ini", kNew);
  const std::string d = Folder();
  EXPECT_EQ(Steps(), (std::vector<std::string>{"open HDSWEEP.INI", "open <temp>", "flock <temp>", "write <temp>", "fsync <temp>",
                                               "close <temp>", "rename <temp> HDSWEEP.INI", "open " + d,
                                               "fsync " + d, "close " + d, "close HDSWEEP.INI"}));
  EXPECT_EQ(ReadFile(dir_ / "HDSWEEP.INI"), kNewBytes);
}

// Each failure is reported and leaves the old file whole and no temporary file behind.
TEST_F(ReplaceTest, AFailingWriteSyncOrRenameLeavesTheOldFileWhole) {
  struct Case {
    const char* what;
    Call call;
    int error;
    int expected;
  };
  const Case cases[] = {
      {"write", Call::kWrite, ENOSPC, err::kDiskFull},
      {"sync", Call::kFsync, EIO, err::kDeviceIoError},
      {"close", Call::kClose, EIO, err::kDeviceIoError},
      {"rename", Call::kRename, EXDEV, err::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRaw(dir_ / "HDSWEEP.INI", kOld);
    sys_.Fail(c.call, c.error, 1, 0, c.call == Call::kRename ? "HDSWEEP.INI" : ".$$$");
    EXPECT_EQ(ErrorOf([&] { files_.ReplaceFile("HDSWEEP.INI", kNew); }), c.expected);
    EXPECT_EQ(ReadFile(dir_ / "HDSWEEP.INI"), kOld);
    EXPECT_EQ(support::Entries(dir_.path()), std::set<std::string>{"HDSWEEP.INI"});
  }
}

TEST_F(ReplaceTest, AFailingFolderSyncIsReported) {
  WriteRaw(dir_ / "HDSWEEP.INI", kOld);
  sys_.Fail(Call::kFsync, EIO, 1, 0, Folder());
  EXPECT_EQ(ErrorOf([&] { files_.ReplaceFile("HDSWEEP.INI", kNew); }), err::kDeviceIoError);
}

// Another copy's temporary file, or a user's own file of any temporary-looking name, is never
// touched, and each write makes a name of its own.
TEST_F(ReplaceTest, TemporaryFilesAreOurOwn) {
  for (const char* other : {"HDSWEEP.$$$", "HDSWEEP.$$@", "HSAAAAAA.$$$"}) WriteRaw(dir_ / other, "theirs");
  sys_.Fail(Call::kRename, EIO, 1);
  EXPECT_EQ(ErrorOf([&] { files_.ReplaceFile("HDSWEEP.INI", kNew); }), err::kDeviceIoError);
  files_.ReplaceFile("HDSWEEP.INI", kNew);
  for (const char* other : {"HDSWEEP.$$$", "HDSWEEP.$$@", "HSAAAAAA.$$$"}) EXPECT_EQ(ReadFile(dir_ / other), "theirs");
  EXPECT_EQ(support::Entries(dir_.path()).size(), 4u);
  std::set<std::string> temps;
  for (const std::string& s : sys_.log())
    if (s.rfind("open HS", 0) == 0) temps.insert(s.substr(5, 12));
  EXPECT_EQ(temps.size(), 2u) << "one name per write";
}

TEST_F(FilesTest, ReplaceFileKeepsTheExistingNameAndMode) {
  WriteRaw(dir_ / "HDSWEEP.INI", "old\r\n");
  ASSERT_EQ(::chmod((dir_ / "HDSWEEP.INI").c_str(), 0640), 0);
  files_.ReplaceFile("hdsweep.ini", {"[drive]", "A=1"});
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"HDSWEEP.INI"});
  EXPECT_EQ(ReadFile(dir_ / "HDSWEEP.INI"), "[drive]\r\nA=1\r\n");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "HDSWEEP.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, ReplaceFileCreatesAMissingFile) {
  files_.ReplaceFile("new.ini", {});
  files_.ReplaceFile("LINES.INI", {"a", ""});
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"LINES.INI", "new.ini"}));
  EXPECT_EQ(ReadFile(dir_ / "new.ini"), "");
  EXPECT_EQ(ReadFile(dir_ / "LINES.INI"), "a\r\n\r\n");
}

TEST_F(FilesTest, FailedReplaceLeavesNoTemporaryFile) {
  fs::create_directory(dir_ / "HDSWEEP.INI");
  WriteRaw(dir_ / "HDSWEEP.INI/inside", "x");
  EXPECT_EQ(ErrorOf([&] { files_.ReplaceFile("HDSWEEP.INI", {"a"}); }), err::kPathFileAccessError);
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"HDSWEEP.INI"});
  EXPECT_EQ(ReadFile(dir_ / "HDSWEEP.INI/inside"), "x");
  EXPECT_EQ(ErrorOf([&] { files_.ReplaceFile("NODIR/X.INI", {"a"}); }), err::kPathNotFound);
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(ReplaceTest, ARetriedCloseSyncsAndClosesForReal) {
  auto file = files_.Open("HDSWEEP.LOG", OpenMode::kAppend);
  file->WriteLine("entry");
  sys_.ClearLog();
  sys_.Fail(Call::kFsync, EIO, 1);
  EXPECT_EQ(ErrorOf([&] { file->Close(); }), err::kDeviceIoError);
  file->Close();
  EXPECT_EQ(sys_.log(), (std::vector<std::string>{"fsync HDSWEEP.LOG failed", "fsync HDSWEEP.LOG", "close HDSWEEP.LOG"}));
  EXPECT_EQ(ErrorOf([&] { file->WriteLine("more"); }), err::kBadFileNameOrNumber);
}

// ---------------------------------------------------------------------------------------------
// Write protection and folders without room for a temporary file, as an ordinary user.

// Runs `body` in a child as uid/gid 65534 and returns its exit status (the error number or 0).
int AsNobody(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
    int r = 201;
    try {
      r = body();
    } catch (const DosError& e) {
      r = e.number();
    } catch (...) {
    }
    _exit(r);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(WriteProtectionTest, AFileTheUserCannotWriteIsReportedNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  struct Case {
    const char* what;
    mode_t file_mode;
    uid_t file_owner;
    mode_t folder_mode;
    int expected;
    std::string after;
  };
  const Case cases[] = {
      {"read-only file, writable folder", 0444, 65534, 0777, err::kPathFileAccessError, kOld},
      {"someone else's file, writable folder", 0644, 0, 0777, err::kPathFileAccessError, kOld},
      {"writable file, folder without room for a temporary", 0644, 65534, 0755, 0, kNewBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder_mode), 0);
    WriteRaw(dir / "HDSWEEP.INI", kOld);
    ASSERT_EQ(chown((dir / "HDSWEEP.INI").c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(chmod((dir / "HDSWEEP.INI").c_str(), c.file_mode), 0);
    EXPECT_EQ(AsNobody([&] {
                PosixFileServices files(dir.path());
                files.ReplaceFile("HDSWEEP.INI", kNew);
                return 0;
              }),
              c.expected);
    EXPECT_EQ(ReadFile(dir / "HDSWEEP.INI"), c.after);
    EXPECT_EQ(support::Entries(dir.path()), std::set<std::string>{"HDSWEEP.INI"});
  }
}

// The log is write-protected by the same rule as the statistics: a read-only file is refused
// with 75 whoever runs the program, and stays as it was.
TEST(WriteProtectionTest, AReadOnlyLogIsRefusedLikeTheStatisticsRootIncluded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (bool as_root : {true, false}) {
    SCOPED_TRACE(as_root ? "root" : "another user");
    support::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (const char* name : {"HDSWEEP.INI", "HDSWEEP.LOG"}) {
      WriteRaw(dir / name, kOld);
      ASSERT_EQ(chown((dir / name).c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod((dir / name).c_str(), 0444), 0);
    }
    const std::function<int()> each[] = {
        [&] {
          PosixFileServices(dir.path()).ReplaceFile("hdsweep.ini", kNew);
          return 0;
        },
        [&] {
          PosixFileServices(dir.path()).Open("hdsweep.log", OpenMode::kAppend)->WriteLine("note");
          return 0;
        },
        [&] {
          PosixFileServices(dir.path()).Open("hdsweep.log", OpenMode::kOutput)->WriteLine("note");
          return 0;
        },
    };
    for (const auto& write : each) {
      EXPECT_EQ(as_root ? ErrorOf(write) : AsNobody(write), err::kPathFileAccessError);
      EXPECT_EQ(ReadFile(dir / "HDSWEEP.INI"), kOld);
      EXPECT_EQ(ReadFile(dir / "HDSWEEP.LOG"), kOld);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Rewriting in place, where no temporary file can be made beside the file.

Call CallNamed(const std::string& entry) {
  const std::string word = entry.substr(0, entry.find(' '));
  const std::pair<const char*, Call> names[] = {{"open", Call::kOpen},     {"read", Call::kRead},
                                                {"write", Call::kWrite},   {"fsync", Call::kFsync},
                                                {"close", Call::kClose},   {"rename", Call::kRename},
                                                {"unlink", Call::kUnlink}, {"flock", Call::kFlock},
                                                {"truncate", Call::kTruncate}};
  for (const auto& [name, call] : names)
    if (word == name) return call;
  ADD_FAILURE() << "unknown call " << entry;
  return Call::kOpen;
}

// Every call of the in-place rewrite fails in turn, with old contents both shorter and longer
// than the new: the file ends with the old contents or the new ones, never less.
TEST(InPlaceTest, FailingEachCallInTurnLeavesTheOldOrTheNewContents) {
  const std::string longer_old = "[Headsweep v1.0]\r\nSeptember 30, 1995\r\n31000\r\n31000\r\nextra line\r\n";
  for (const std::string& old : {kOld, longer_old}) {
    SCOPED_TRACE(old.size());
    support::TempDir dir;
    auto attempt = [&](ScriptedFileSyscalls& sys) {
      WriteRaw(dir / "HDSWEEP.INI", old);
      sys.Fail(Call::kOpen, EACCES, -1, 0, ".$$$");  // a folder that takes no new file
      PosixFileServices files(dir.path(), sys);
      return ErrorOf([&] { files.ReplaceFile("HDSWEEP.INI", kNew); });
    };
    ScriptedFileSyscalls clean;
    ASSERT_EQ(attempt(clean), 0);
    ASSERT_EQ(ReadFile(dir / "HDSWEEP.INI"), kNewBytes);
    std::vector<std::string> path;
    for (const std::string& e : clean.log())
      if (e.find(" failed") == std::string::npos) path.push_back(e);
    ASSERT_GT(path.size(), 4u);
    for (std::size_t i = 0; i < path.size(); ++i) {
      SCOPED_TRACE(path[i]);
      const Call call = CallNamed(path[i]);
      int skip = 0;
      for (std::size_t j = 0; j < i; ++j) skip += CallNamed(path[j]) == call;
      ScriptedFileSyscalls sys;
      sys.Fail(call, EIO, 1, skip);
      const int error = attempt(sys);
      const std::string after = ReadFile(dir / "HDSWEEP.INI");
      // A close that fails after the sync still leaves the new contents written.
      if (error == 0) {
        EXPECT_EQ(after, kNewBytes);
      } else {
        EXPECT_TRUE(after == old || after == kNewBytes) << "failed with " << error << ": " << after;
      }
      EXPECT_EQ(support::Entries(dir.path()), std::set<std::string>{"HDSWEEP.INI"});
    }
  }
}

// A file whose old contents cannot be kept (unreadable) is not rewritten in place: the
// write-protection window, and the file as it was.
TEST(InPlaceTest, AFileWhoseContentsCannotBeKeptIsWriteProtected) {
  support::TempDir dir;
  WriteRaw(dir / "HDSWEEP.INI", kOld);
  ScriptedFileSyscalls sys;
  sys.Fail(Call::kOpen, EACCES, -1, 0, ".$$$");
  sys.Fail(Call::kRead, EIO, -1);
  PosixFileServices files(dir.path(), sys);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("HDSWEEP.INI", kNew); }), err::kPermissionDenied);
  EXPECT_EQ(ReadFile(dir / "HDSWEEP.INI"), kOld);
}

// Under a real file-size limit smaller than the new contents, both ways of writing report the
// limit as its own error and leave the old contents: through a temporary file, and in place as
// another user in a folder that takes no new file.
TEST(FileSizeLimitTest, IsItsOwnErrorAndLeavesTheOldContents) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  for (bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "through a temporary file");
    support::TempDir dir;
    WriteRaw(dir / "HDSWEEP.INI", kOld);
    ASSERT_EQ(chown((dir / "HDSWEEP.INI").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), in_place ? 0555 : 0755), 0);
    const int status = AsNobody([&] {
      signal(SIGXFSZ, SIG_IGN);  // as the program has it
      const rlimit limit{kOld.size(), kOld.size()};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 199;
      const int error = ErrorOf([&] { PosixFileServices(dir.path()).ReplaceFile("HDSWEEP.INI", kNew); });
      return error == err::kFileTooLarge ? 0 : 198;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir / "HDSWEEP.INI"), kOld);
    EXPECT_EQ(support::Entries(dir.path()), std::set<std::string>{"HDSWEEP.INI"});
  }
}

// Root ignores the mode bits, but a read-only file is still write-protected.
TEST_F(ReplaceTest, AReadOnlyFileStaysProtectedEvenForRoot) {
  WriteRaw(dir_ / "HDSWEEP.INI", kOld);
  ASSERT_EQ(chmod((dir_ / "HDSWEEP.INI").c_str(), 0444), 0);
  EXPECT_EQ(ErrorOf([&] { files_.ReplaceFile("HDSWEEP.INI", kNew); }), err::kPathFileAccessError);
  EXPECT_EQ(ReadFile(dir_ / "HDSWEEP.INI"), kOld);
}

// ---------------------------------------------------------------------------------------------
// Links, under the kernel's protected-symlinks rule

TEST(ProtectedLinksTest, ALinkIsFollowedOnlyWhenItsOwnerIsUsOrTheFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links other owners";
  struct Case {
    const char* what;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {
      {"our own link", 0, true},
      {"the folder owner's link", 65534, true},
      {"a stranger's link", 65533, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDir shared, elsewhere;
    ASSERT_EQ(chown(shared.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    WriteRaw(elsewhere / "victim", kOld);
    for (const char* name : {"HDSWEEP.INI", "HDSWEEP.LOG"}) {
      fs::create_symlink(elsewhere / "victim", shared / name);
      ASSERT_EQ(lchown((shared / name).c_str(), c.link_owner, c.link_owner), 0);
    }
    PosixFileServices files(shared.path());
    auto replace = [&] { files.ReplaceFile("HDSWEEP.INI", kNew); };
    auto append = [&] {
      auto log = files.Open("HDSWEEP.LOG", OpenMode::kAppend);
      log->WriteLine("note");
      log->Close();
    };
    if (c.followed) {
      replace();
      EXPECT_TRUE(fs::is_symlink(shared / "HDSWEEP.INI")) << "the link stays a link";
      append();
      EXPECT_EQ(ReadFile(elsewhere / "victim"), kNewBytes + "note\r\n");
    } else {
      EXPECT_EQ(ErrorOf(replace), err::kPathFileAccessError);
      EXPECT_EQ(ErrorOf(append), err::kPathFileAccessError);
      EXPECT_EQ(ReadFile(elsewhere / "victim"), kOld);
    }
    EXPECT_EQ(support::Entries(elsewhere.path()), std::set<std::string>{"victim"});
  }
}

// ---------------------------------------------------------------------------------------------
// The recording lock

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

// ---------------------------------------------------------------------------------------------
// A call that keeps failing with EINTR gives up once a terminating signal is pending. In a child,
// which installs the program's handlers; before that it would retry for ever (here: 1000 times).

int InterruptedCallEnds(const std::function<void(FileServices&, ScriptedFileSyscalls&)>& call, Call which) {
  pid_t pid = fork();
  if (pid == 0) {
    InstallSignalHandlers();
    support::TempDir dir;
    ScriptedFileSyscalls sys;
    PosixFileServices files(dir.path(), sys);
    WriteRaw(dir / "HDSWEEP.LOG", "line\r\n");
    int n = 0;
    sys.on_failure = [&](Call) {
      if (++n == 3) raise(SIGTERM);
    };
    sys.Fail(which, EINTR, 1000);
    try {
      call(files, sys);
    } catch (const DosError& e) {
      _exit(PendingSignal() == SIGTERM && n == 3 ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(InterruptedCallTest, GivesUpWhenTheProgramIsEnding) {
  struct Case {
    const char* what;
    Call call;
    std::function<void(FileServices&, ScriptedFileSyscalls&)> run;
  };
  const Case cases[] = {
      {"read", Call::kRead, [](FileServices& f, ScriptedFileSyscalls&) { f.Open("HDSWEEP.LOG", OpenMode::kInput)->ReadLine(); }},
      {"write", Call::kWrite,
       [](FileServices& f, ScriptedFileSyscalls&) { f.Open("HDSWEEP.LOG", OpenMode::kAppend)->WriteLine("x"); }},
      {"sync", Call::kFsync, [](FileServices& f, ScriptedFileSyscalls&) { f.ReplaceFile("HDSWEEP.INI", kNew); }},
  };
  for (const Case& c : cases) EXPECT_EQ(InterruptedCallEnds(c.run, c.call), 0) << c.what;
}

}  // namespace
}  // namespace hs
