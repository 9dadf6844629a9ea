// Writing files safely: the atomic replace step by step through the system-call seam, closing,
// and rewriting in place where no temporary file can be made.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/errors.h"
#include "platform/files_fixture.h"
#include "replace_fixture.h"
#include "support/error_of.h"

namespace hs {
namespace {

namespace fs = std::filesystem;
using Call = ScriptedFileSyscalls::Call;
using support::Entries;
using support::ErrorOf;
using support::ReadFile;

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
}  // namespace
}  // namespace hs
