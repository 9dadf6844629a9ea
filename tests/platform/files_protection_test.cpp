// Write protection as an ordinary user and as root, folders without room for a temporary file,
// the file-size limit, and links under the kernel's protected-symlinks rule.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/system/errors.h"
#include "platform/files_fixture.h"
#include "replace_fixture.h"
#include "support/error_of.h"

namespace hs {
namespace {

namespace fs = std::filesystem;
using support::ErrorOf;
using support::ReadFile;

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
}  // namespace
}  // namespace hs
