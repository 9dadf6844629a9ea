// Finding and opening files, the folder the services hold, and the error numbers a failing
// call's errno becomes.
#include "platform/files/posix_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/system/errors.h"
#include "platform/files_fixture.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using support::Entries;
using support::ErrorOf;
using support::TempDir;

// ---------------------------------------------------------------------------------------------
// errno mapping

TEST(ErrorFromErrnoTest, MapsErrnoToTableNumbers) {
  // on_path_part tells the mapping that the error concerns a folder on the way to the file. It
  // matters for ENOENT here: 53 when the file itself is missing, 76 when part of its path is.
  struct Case {
    int errno_value;
    bool on_path_part;
    int expected;
  };
  // Several causes share one number, so the original errno can't be recovered from it. The last
  // row shows that errno 0 still becomes an error, 57, and never reads as success.
  const Case cases[] = {
      {EROFS, false, 70},       {EACCES, false, 75},  {EPERM, false, 75},      {EAGAIN, false, 70},
      {EWOULDBLOCK, false, 70}, {ETXTBSY, false, 70}, {ENOENT, false, 53},     {ENOENT, true, 76},
      {ENOTDIR, false, 76},     {ENOSPC, false, 61},  {EDQUOT, false, 61},     {EFBIG, false, err::kFileTooLarge},
      {EIO, false, 57},         {ENXIO, false, 71},   {ENOMEDIUM, false, 71},  {EMEDIUMTYPE, false, 72},
      {EMFILE, false, 67},      {ENFILE, false, 67},  {ENAMETOOLONG, false, 64}, {EISDIR, false, 75},
      {ELOOP, false, 75},       {EEXIST, false, 58},  {ENOMEM, false, 7},      {ETIMEDOUT, false, 24},
      {EPROTO, false, 57},      {0, false, 57},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorFromErrno(c.errno_value, c.on_path_part), c.expected)
        << std::strerror(c.errno_value) << " on_path_part=" << c.on_path_part;
  }
}

// ---------------------------------------------------------------------------------------------
// Finding files

TEST_F(FilesTest, FindFilePrefersExactCaseThenAnyCase) {
  // Both spellings exist side by side, which needs a case-sensitive file system under the
  // temporary folder.
  WriteRaw(dir_ / "HDSWEEP.HLP", "upper");
  WriteRaw(dir_ / "hdsweep.hlp", "lower");
  EXPECT_EQ(files_.FindFile("hdsweep.hlp"), "hdsweep.hlp");
  EXPECT_EQ(files_.FindFile("HDSWEEP.HLP"), "HDSWEEP.HLP");
  // No exact match exists for this spelling, so either file is a correct answer. The test accepts
  // both and does not pin the choice to the order of the folder's entries.
  auto mixed = files_.FindFile("HdSweep.Hlp");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_TRUE(*mixed == "HDSWEEP.HLP" || *mixed == "hdsweep.hlp") << *mixed;
  // Open has to choose by the same rule as FindFile; the contents tell which of the two files was
  // opened.
  EXPECT_EQ(ReadAllLines(*files_.Open("hdsweep.hlp", OpenMode::kInput)), std::vector<std::string>{"lower"});
}

TEST_F(FilesTest, FindFileReturnsTheNameOnDisk) {
  WriteRaw(dir_ / "HDSWEEP.HLP", "help");
  fs::create_directory(dir_ / "sub");
  WriteRaw(dir_ / "sub/README.TXT", "");
  // The result takes the last part from the disk but keeps the folder as the caller wrote it: a
  // relative name stays relative, a full name stays full.
  EXPECT_EQ(files_.FindFile("hdsweep.hlp"), "HDSWEEP.HLP");
  EXPECT_EQ(files_.FindFile("sub/readme.txt"), "sub/README.TXT");
  // README.TXT exists only in sub, so this shows that the search does not go down into subfolders.
  EXPECT_EQ(files_.FindFile(dir_ / "readme.txt"), std::nullopt);
  EXPECT_EQ(files_.FindFile(dir_ / "hdsweep.HLP"), dir_ / "HDSWEEP.HLP");
  EXPECT_EQ(ReadAllLines(*files_.Open("Hdsweep.hlp", OpenMode::kInput)), std::vector<std::string>{"help"});
}

TEST_F(FilesTest, FindFileSeesOnlyOrdinaryFiles) {
  // An empty file still counts as found; size plays no part in the lookup.
  WriteRaw(dir_ / "EMPTY.TXT", "");
  WriteRaw(dir_ / "REAL.TXT", "real");
  fs::create_directory(dir_ / "HDSWEEP.HLP");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.HLP").c_str(), 0600), 0);
  // A link is judged by what it leads to. This one reaches a character device and is passed over,
  // while LINK.TXT below reaches an ordinary file and is found.
  fs::create_symlink("/dev/zero", dir_ / "ZERO.HLP");
  fs::create_symlink("REAL.TXT", dir_ / "LINK.TXT");
  fs::create_symlink("NOWHERE", dir_ / "DANGLING.TXT");
  // A directory with the exact name must not hide a file that differs only in case.
  fs::create_directory(dir_ / "both.txt");
  // For "both.txt" the exact match is the directory, so the lookup must go on to the any-case
  // match and return "BOTH.TXT".
  WriteRaw(dir_ / "BOTH.TXT", "");

  struct Case {
    const char* name;
    // nullopt means no usable file was found and nothing was thrown; a missing folder is a
    // different matter and throws.
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"EMPTY.TXT", "EMPTY.TXT"},   {"HDSWEEP.HLP", std::nullopt}, {"PIPE.HLP", std::nullopt},
      {"ZERO.HLP", std::nullopt},   {"LINK.TXT", "LINK.TXT"},      {"DANGLING.TXT", std::nullopt},
      {"both.txt", "BOTH.TXT"},     {"MISSING.TXT", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(files_.FindFile(c.name), c.found) << c.name;
}

TEST_F(FilesTest, OpenRefusesWhatIsNotAnOrdinaryFile) {
  fs::create_directory(dir_ / "DIR.HLP");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.HLP").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "ZERO.HLP");
  // FindFile answers nullopt for such names, but Open has to say why. A missing file, a missing
  // folder, something that is not an ordinary file and an unusable name each get their own number,
  // and "DIR.HLP/" is a bad name even though DIR.HLP exists.
  struct Case {
    const char* name;
    OpenMode mode;
    int error;
  };
  // None of these may block: a FIFO without a writer or reader is refused at once.
  const Case cases[] = {
      {"MISSING.HLP", OpenMode::kInput, err::kFileNotFound},
      {"DIR.HLP", OpenMode::kInput, err::kPathFileAccessError},
      {"PIPE.HLP", OpenMode::kInput, err::kPathFileAccessError},
      {"ZERO.HLP", OpenMode::kInput, err::kPathFileAccessError},
      {"DIR.HLP", OpenMode::kOutput, err::kPathFileAccessError},
      {"PIPE.HLP", OpenMode::kOutput, err::kPathFileAccessError},
      {"PIPE.HLP", OpenMode::kAppend, err::kPathFileAccessError},
      {"ZERO.HLP", OpenMode::kAppend, err::kPathFileAccessError},
      {"NODIR/X.TXT", OpenMode::kInput, err::kPathNotFound},
      {"NODIR/X.TXT", OpenMode::kOutput, err::kPathNotFound},
      {"", OpenMode::kInput, err::kBadFileName},
      {"DIR.HLP/", OpenMode::kOutput, err::kBadFileName},
  };
  for (const Case& c : cases) {
    // ErrorOf gives 0 when nothing is thrown, so an Open that wrongly succeeds fails the
    // comparison as well.
    EXPECT_EQ(ErrorOf([&] { files_.Open(c.name, c.mode); }), c.error)
        << '"' << c.name << "\" mode " << static_cast<int>(c.mode);
  }
}

TEST_F(FilesTest, MissingDirectoryIsPathNotFound) {
  EXPECT_EQ(ErrorOf([&] { files_.FindFile("NODIR/X.TXT"); }), err::kPathNotFound);
  // Constructing the services on a missing folder must not throw, since this line stands outside
  // ErrorOf. The error comes out of the calls that need the folder.
  PosixFileServices gone(dir_ / "gone");
  EXPECT_EQ(ErrorOf([&] { gone.FindFile("X.TXT"); }), err::kPathNotFound);
  EXPECT_EQ(ErrorOf([&] { gone.FreeSpace(); }), err::kPathNotFound);
}

// The folder given is held from the start: renamed and replaced by a link to another folder, it
// still takes every read and write, and is still named as given.
TEST(PosixFileServicesTest, AFolderSwappedForALinkKeepsTakingTheWrites) {
  TempDir dir;
  const std::string home = dir.path() + "/home";
  fs::create_directories(home);
  fs::create_directories(dir.path() + "/other");
  // The log exists in upper case before the swap, so the later append to "hdsweep.log" has to find
  // this file and not start a second one.
  WriteRaw(home + "/HDSWEEP.LOG", "old\r\n");
  // The services must be built before the rename, because this is when the folder is taken hold
  // of. Built afterwards, they would follow the link into "other".
  PosixFileServices files(home);
  fs::rename(home, dir.path() + "/moved");
  fs::create_directory_symlink(dir.path() + "/other", home);

  files.ReplaceFile("hdsweep.ini", {"new"});
  files.Open("hdsweep.log", OpenMode::kAppend)->WriteLine("more");
  // A full name that starts with the given folder must also go to the held folder. Resolved afresh
  // by the system, it would pass through the link and land in "other".
  files.Open(home + "/NOTE.TXT", OpenMode::kOutput)->WriteLine("by its full name");
  EXPECT_EQ(ReadAllLines(*files.Open(home + "/hdsweep.log", OpenMode::kInput)), (std::vector<std::string>{"old", "more"}));
  EXPECT_TRUE(files.LockForRecording("hdsweep.ini") != nullptr);
  EXPECT_EQ(files.CurrentDirectory(), home);
  // Everything written after the swap is here under the folder's new name. hdsweep.lck comes from
  // LockForRecording, and hdsweep.ini keeps the caller's spelling because no such file existed.
  EXPECT_EQ(Entries(dir.path() + "/moved"), (std::set<std::string>{"HDSWEEP.LOG", "NOTE.TXT", "hdsweep.ini", "hdsweep.lck"}));
  EXPECT_TRUE(Entries(dir.path() + "/other").empty());
}

TEST(PosixFileServicesTest, CurrentDirectoryIsAbsolute) {
  std::string cwd = fs::current_path().string();
  // Without an argument the services work in the process's current directory.
  EXPECT_EQ(PosixFileServices().CurrentDirectory(), cwd);
  TempDir dir;
  // A trailing slash on the given folder is dropped from the reported name.
  EXPECT_EQ(PosixFileServices(dir.path() + "/").CurrentDirectory(), dir.path());
  fs::path relative = fs::relative(dir.path(), cwd);
  // A relative folder may be reported with ".." parts still in it, such as /build/../tmp/x for
  // /tmp/x, so the path is normalised before comparing.
  EXPECT_EQ(fs::path(PosixFileServices(relative.string()).CurrentDirectory()).lexically_normal(),
            fs::path(dir.path()));
}

}  // namespace
}  // namespace hs
