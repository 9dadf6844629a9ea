/*
 * Exercises PosixFileServices on real directories: lookup that ignores letter case, refusal of
 * what is not an ordinary file, line writing, and the error numbers given for failures. Most tests
 * put files in place with WriteRaw, act through the services, then look at the disk with ReadFile
 * or Entries, so a fault in the services cannot hide itself. ErrorOf turns a thrown error into its
 * number and gives 0 when nothing is thrown. The full, read-only and FAT checks mount their own
 * media, so they run only where a private mount namespace can be had and are skipped elsewhere.
 */
#include "platform/files/posix_files.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include "platform/system/errors.h"
#include "platform/files_fixture.h"
#include "support/error_of.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using support::CanUseMountNamespace;
using support::Entries;
using support::ErrorOf;
using support::kSkipStatus;
using support::ReadFile;
using support::RunProgram;
using support::RunSelfPrivately;
using support::SkipFromChild;
using support::TempDir;

// ---------------------------------------------------------------------------------------------
// errno mapping

TEST(ErrorFromErrnoTest, MapsErrnoToTableNumbers) {
  // The flag separates two meanings of ENOENT: 53 without it, 76 with it. ENOTDIR gives 76 even
  // without the flag.
  struct Case {
    int errno_value;
    bool on_path_part;
    int expected;
  };
  // EAGAIN and EWOULDBLOCK are the same value on Linux, so those rows must agree. EPROTO and 0
  // share 57 with EIO, so a value without a closer match still gets a number.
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
  // Needs a case-sensitive file system, or the second write would replace the first file.
  WriteRaw(dir_ / "HDSWEEP.HLP", "upper");
  WriteRaw(dir_ / "hdsweep.hlp", "lower");
  EXPECT_EQ(files_.FindFile("hdsweep.hlp"), "hdsweep.hlp");
  EXPECT_EQ(files_.FindFile("HDSWEEP.HLP"), "HDSWEEP.HLP");
  // No exact match exists here, and the order in which a directory lists its entries is not fixed,
  // so either name is right.
  auto mixed = files_.FindFile("HdSweep.Hlp");
  ASSERT_TRUE(mixed.has_value());
  EXPECT_TRUE(*mixed == "HDSWEEP.HLP" || *mixed == "hdsweep.hlp") << *mixed;
  // The content shows which file Open chose: it has to follow the same exact-case rule as
  // FindFile.
  EXPECT_EQ(ReadAllLines(*files_.Open("hdsweep.hlp", OpenMode::kInput)), std::vector<std::string>{"lower"});
}

TEST_F(FilesTest, FindFileReturnsTheNameOnDisk) {
  WriteRaw(dir_ / "HDSWEEP.HLP", "help");
  fs::create_directory(dir_ / "sub");
  // An empty file is enough, since only its name is looked up.
  WriteRaw(dir_ / "sub/README.TXT", "");
  EXPECT_EQ(files_.FindFile("hdsweep.hlp"), "HDSWEEP.HLP");
  // The directory part comes back as given; only the last part takes its spelling from the disk.
  EXPECT_EQ(files_.FindFile("sub/readme.txt"), "sub/README.TXT");
  // README.TXT exists only in sub, so this shows that a lookup does not descend into
  // subdirectories.
  EXPECT_EQ(files_.FindFile(dir_ / "readme.txt"), std::nullopt);
  // A full path stays a full path in the answer, while the relative lookups above stay relative.
  EXPECT_EQ(files_.FindFile(dir_ / "hdsweep.HLP"), dir_ / "HDSWEEP.HLP");
  EXPECT_EQ(ReadAllLines(*files_.Open("Hdsweep.hlp", OpenMode::kInput)), std::vector<std::string>{"help"});
}

TEST_F(FilesTest, FindFileSeesOnlyOrdinaryFiles) {
  // Zero length does not make a file missing: it is expected to be found below.
  WriteRaw(dir_ / "EMPTY.TXT", "");
  WriteRaw(dir_ / "REAL.TXT", "real");
  fs::create_directory(dir_ / "HDSWEEP.HLP");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.HLP").c_str(), 0600), 0);
  // The kind of the link's target decides. This one leads to a character device and is not found,
  // LINK.TXT leads to an ordinary file and is found under the link's own name, and a link to
  // nothing counts as missing.
  fs::create_symlink("/dev/zero", dir_ / "ZERO.HLP");
  fs::create_symlink("REAL.TXT", dir_ / "LINK.TXT");
  fs::create_symlink("NOWHERE", dir_ / "DANGLING.TXT");
  // A directory with the exact name must not hide a file that differs only in case.
  fs::create_directory(dir_ / "both.txt");
  WriteRaw(dir_ / "BOTH.TXT", "");

  struct Case {
    const char* name;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"EMPTY.TXT", "EMPTY.TXT"},   {"HDSWEEP.HLP", std::nullopt}, {"PIPE.HLP", std::nullopt},
      {"ZERO.HLP", std::nullopt},   {"LINK.TXT", "LINK.TXT"},      {"DANGLING.TXT", std::nullopt},
      {"both.txt", "BOTH.TXT"},     {"MISSING.TXT", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(files_.FindFile(c.name), c.found) << c.name;
}

// FindFile answers "nothing" for a directory, FIFO or device, but Open must tell them apart from a
// missing file: they give kPathFileAccessError, while a name that does not exist gives
// kFileNotFound. An empty name or one ending in a slash has no last part to open and gives
// kBadFileName.
TEST_F(FilesTest, OpenRefusesWhatIsNotAnOrdinaryFile) {
  fs::create_directory(dir_ / "DIR.HLP");
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.HLP").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "ZERO.HLP");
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
    EXPECT_EQ(ErrorOf([&] { files_.Open(c.name, c.mode); }), c.error)
        << '"' << c.name << "\" mode " << static_cast<int>(c.mode);
  }
}

// A missing file is an empty answer from FindFile, but a missing directory is an error.
TEST_F(FilesTest, MissingDirectoryIsPathNotFound) {
  EXPECT_EQ(ErrorOf([&] { files_.FindFile("NODIR/X.TXT"); }), err::kPathNotFound);
  // Constructing the services on a folder that does not exist must not throw, since this line
  // stands outside ErrorOf. The error comes with the first call that needs the folder.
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
  WriteRaw(home + "/HDSWEEP.LOG", "old\r\n");
  // Must come before the rename, as the folder is taken hold of here. Built afterwards, the
  // services would follow the link into the other folder.
  PosixFileServices files(home);
  fs::rename(home, dir.path() + "/moved");
  fs::create_directory_symlink(dir.path() + "/other", home);

  // No such file exists yet, so this covers creation; the next line covers an existing file found
  // in another case. Each file object is a temporary that is dropped, and so finished, at the end
  // of its statement.
  files.ReplaceFile("hdsweep.ini", {"new"});
  files.Open("hdsweep.log", OpenMode::kAppend)->WriteLine("more");
  // A full path that starts with the folder's given name must also lead to the held folder,
  // although on disk that path now passes through the link.
  files.Open(home + "/NOTE.TXT", OpenMode::kOutput)->WriteLine("by its full name");
  EXPECT_EQ(ReadAllLines(*files.Open(home + "/hdsweep.log", OpenMode::kInput)), (std::vector<std::string>{"old", "more"}));
  // The lock goes through the held folder too: it leaves hdsweep.lck there, which the listing
  // below expects even after the lock object is gone.
  EXPECT_TRUE(files.LockForRecording("hdsweep.ini") != nullptr);
  EXPECT_EQ(files.CurrentDirectory(), home);
  EXPECT_EQ(Entries(dir.path() + "/moved"), (std::set<std::string>{"HDSWEEP.LOG", "NOTE.TXT", "hdsweep.ini", "hdsweep.lck"}));
  EXPECT_TRUE(Entries(dir.path() + "/other").empty());
}

TEST(PosixFileServicesTest, CurrentDirectoryIsAbsolute) {
  std::string cwd = fs::current_path().string();
  EXPECT_EQ(PosixFileServices().CurrentDirectory(), cwd);
  TempDir dir;
  // A trailing slash in the given folder is dropped from the answer.
  EXPECT_EQ(PosixFileServices(dir.path() + "/").CurrentDirectory(), dir.path());
  // The relative path may climb with ".." parts, which can remain in the absolute answer, so it is
  // normalised before the comparison.
  fs::path relative = fs::relative(dir.path(), cwd);
  EXPECT_EQ(fs::path(PosixFileServices(relative.string()).CurrentDirectory()).lexically_normal(),
            fs::path(dir.path()));
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(FilesTest, OutputTruncatesAndAppendExtends) {
  // Longer than what is written next, so output that overwrote without truncating would leave old
  // bytes behind.
  WriteRaw(dir_ / "LOG.TXT", "old\r\nold\r\n");
  auto out = files_.Open("LOG.TXT", OpenMode::kOutput);
  out->WriteLine("new");
  out->Close();
  EXPECT_EQ(ReadFile(dir_ / "LOG.TXT"), "new\r\n");

  auto app = files_.Open("LOG.TXT", OpenMode::kAppend);
  app->WriteLine("");
  // The explicit length keeps the zero byte; without it the string would end after the first byte.
  app->WriteLine(std::string("\xB0\0x", 3));
  app->Close();
  // Twelve bytes: 5 for "new" and its line end, 2 for the empty line, then 3 raw bytes and 2 more
  // for the line end. Bytes above 127 and zero pass through unchanged.
  EXPECT_EQ(ReadFile(dir_ / "LOG.TXT"), std::string("new\r\n\r\n\xB0\0x\r\n", 12));
}

TEST_F(FilesTest, WritingFindsAnExistingNameInAnyCase) {
  WriteRaw(dir_ / "HDSWEEP.LOG", "first\r\n");
  auto app = files_.Open("hdsweep.log", OpenMode::kAppend);
  app->WriteLine("second");
  app->Close();
  // A second entry in lower case would mean that the append had created a new file beside the old
  // one.
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"HDSWEEP.LOG"});
  EXPECT_EQ(ReadFile(dir_ / "HDSWEEP.LOG"), "first\r\nsecond\r\n");
}

// Both writing modes create a missing file, append included, and keep the mixed case of the given
// name.
TEST_F(FilesTest, WritingCreatesUnderTheNameAsGiven) {
  for (OpenMode mode : {OpenMode::kOutput, OpenMode::kAppend}) {
    std::string name = mode == OpenMode::kOutput ? "New.Out" : "New.App";
    auto file = files_.Open(name, mode);
    file->WriteLine("x");
    file->Close();
    EXPECT_EQ(ReadFile(dir_ / name), "x\r\n") << name;
  }
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"New.App", "New.Out"}));
}

TEST_F(FilesTest, DroppingAnOpenFileKeepsWhatWasWritten) {
  {
    // The inner block ends without Close, so the destructor alone has to get the line to disk
    // before it is read back.
    auto file = files_.Open("KEEP.TXT", OpenMode::kOutput);
    file->WriteLine("kept");
  }
  EXPECT_EQ(ReadFile(dir_ / "KEEP.TXT"), "kept\r\n");
}

TEST_F(FilesTest, UsingAFileTheWrongWayIsRefused) {
  WriteRaw(dir_ / "IN.TXT", "line\r\n");
  auto in = files_.Open("IN.TXT", OpenMode::kInput);
  auto out = files_.Open("OUT.TXT", OpenMode::kOutput);
  EXPECT_EQ(ErrorOf([&] { in->WriteLine("x"); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { out->ReadLine(); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { out->ReadNumber(); }), err::kBadFileMode);
  in->Close();
  out->Close();
  // Once closed, even the call that suits the mode is refused, and with a different number from
  // the wrong-mode one.
  EXPECT_EQ(ErrorOf([&] { in->ReadLine(); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { out->WriteLine("x"); }), err::kBadFileNameOrNumber);
  // Closing twice is allowed and does nothing; 0 means that no error was thrown.
  EXPECT_EQ(ErrorOf([&] { out->Close(); }), 0);
  EXPECT_EQ(ReadFile(dir_ / "IN.TXT"), "line\r\n");
}

// ---------------------------------------------------------------------------------------------
// Free space

TEST(SaturateFreeBytesTest, ClampsAtTheLargestCount) {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t blocks, block_size;
    std::int32_t expected;
  };
  // 524287 x 4096 is 2147479552, one block below 2 GiB, and is returned exactly; one more block
  // gives 2147483648, one above the largest int32, and is clamped. The wrapping rows fail if the
  // product is formed in 64 bits before the limit is checked, and the last row fails if the check
  // divides by a zero block size.
  const Case cases[] = {
      {0, 4096, 0},
      {3, 512, 1536},
      {524287, 4096, 2147479552},
      {524288, 4096, 2147483647},               // exactly 2 GiB
      {2147483647, 1, 2147483647},
      {2147483648, 1, 2147483647},
      {std::uint64_t{1} << 33, std::uint64_t{1} << 33, 2147483647},  // product wraps 64 bits to 0
      {kMax64, kMax64, 2147483647},
      {kMax64, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturateFreeBytes(c.blocks, c.block_size), c.expected) << c.blocks << " x " << c.block_size;
  }
}

// ---------------------------------------------------------------------------------------------
// Real media faults, inside a private mount namespace so nothing leaks to the host.

constexpr const char* kFatImageEnv = "HS_FILES_TEST_FAT_IMAGE";
// Set together with the image variable for the child process, these tell HiddenAndSystemFilesOnFat
// to run its checks instead of preparing them.
constexpr const char* kFatDirEnv = "HS_FILES_TEST_FAT_DIR";

// Must run inside a private mount namespace, because it mounts over dir. The order matters: the
// INI file is written while there is room, the medium is then filled, and only afterwards is it
// made read-only.
void CheckFullAndReadOnlyTmpfs(const std::string& dir) {
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) SkipFromChild(std::string("cannot mount tmpfs: ") + std::strerror(errno));
  // Built after the mount, because the services hold the folder from construction; earlier, they
  // would hold the directory underneath the tmpfs.
  PosixFileServices files(dir);
  EXPECT_GT(files.FreeSpace(), 0);
  EXPECT_LE(files.FreeSpace(), 65536);  // the small medium, not the directory we started in

  files.ReplaceFile("HDSWEEP.INI", {"old one", "old two"});
  const std::string old_ini = "old one\r\nold two\r\n";

  const std::string block(1000, 'x');
  auto fill = files.Open("FILL.DAT", OpenMode::kOutput);
  int error = 0;
  // A line takes 1002 bytes, so fewer than 66 fit into 64 KiB. The limit of 200 only keeps the
  // loop finite should the disk never report full.
  for (int i = 0; i < 200 && error == 0; ++i) error = ErrorOf([&] { fill->WriteLine(block); });
  EXPECT_EQ(error, err::kDiskFull);
  // The line that did not fit must be taken back whole, leaving a size that is a multiple of 1002.
  EXPECT_EQ(fs::file_size(dir + "/FILL.DAT") % (block.size() + 2), 0u) << "a half line was left";
  // Needed before the remount: Linux refuses to make a file system read-only while a file on it is
  // open for writing.
  fill->Close();

  // Forty lines need 40080 bytes, which the full medium does not have. The replacement has to fail
  // without touching the old content and without leaving a temporary file, as the next two checks
  // show.
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("hdsweep.ini", std::vector<std::string>(40, block)); }),
            err::kDiskFull);
  EXPECT_EQ(ReadFile(dir + "/HDSWEEP.INI"), old_ini);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"FILL.DAT", "HDSWEEP.INI"}));

  // A remount changes only the flags, so the files written above are still there to be refused and
  // read.
  ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
      << std::strerror(errno);
  struct Case {
    const char* name;
    OpenMode mode;
  };
  const Case cases[] = {
      {"HDSWEEP.INI", OpenMode::kOutput}, {"hdsweep.ini", OpenMode::kAppend},
      {"NEW.TXT", OpenMode::kOutput},     {"NEW.TXT", OpenMode::kAppend},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { files.Open(c.name, c.mode); }), err::kPermissionDenied)
        << c.name << " mode " << static_cast<int>(c.mode);
  }
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("HDSWEEP.INI", {"new"}); }), err::kPermissionDenied);
  // Reading still works on a read-only medium. The services still hold the folder at the unmount
  // below, which is why it detaches lazily; a plain unmount would fail as busy.
  auto in = files.Open("HDSWEEP.INI", OpenMode::kInput);
  EXPECT_EQ(ReadAllLines(*in), (std::vector<std::string>{"old one", "old two"}));
  ::umount2(dir.c_str(), MNT_DETACH);
}

TEST(FilesFaultTest, FullAndReadOnlyMedium) {
  support::MountRun run = support::InMountNamespace();
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  // With neither a skip reason nor a directory, there is nothing to check in this process.
  if (run.dir) CheckFullAndReadOnlyTmpfs(*run.dir);
}

// The ioctl takes the attributes by address and replaces the whole set. A failed ASSERT_GE leaves
// only this helper, so the caller carries on.
void SetFatAttributes(const std::string& path, std::uint32_t attrs) {
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attrs), 0) << std::strerror(errno);
  ::close(fd);
}

// Runs in the child, with the mount point already made. Attributes are set after the contents are
// written, and before the services look at the files.
void CheckFatAttributes(const std::string& image, const std::string& dir) {
  if (RunProgram({"mount", "-t", "vfat", "-o", "loop", image, dir}) != 0) SkipFromChild("cannot mount a FAT image");
  WriteRaw(dir + "/PLAIN.TXT", "plain\r\n");
  WriteRaw(dir + "/HIDDEN.TXT", "hidden\r\n");
  WriteRaw(dir + "/SYSTEM.TXT", "system\r\n");
  SetFatAttributes(dir + "/HIDDEN.TXT", ATTR_HIDDEN);
  SetFatAttributes(dir + "/SYSTEM.TXT", ATTR_SYS);

  PosixFileServices files(dir);
  EXPECT_EQ(files.FindFile("plain.txt"), "PLAIN.TXT");
  EXPECT_EQ(files.FindFile("HIDDEN.TXT"), std::nullopt);
  EXPECT_EQ(files.FindFile("system.txt"), std::nullopt);
  // For reading, a hidden file is as good as missing. For writing its name is still taken, so the
  // answer is an access error rather than a new file or an overwrite.
  EXPECT_EQ(ErrorOf([&] { files.Open("HIDDEN.TXT", OpenMode::kInput); }), err::kFileNotFound);
  EXPECT_EQ(ErrorOf([&] { files.Open("hidden.txt", OpenMode::kOutput); }), err::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("SYSTEM.TXT", {"x"}); }), err::kPathFileAccessError);
  EXPECT_EQ(ReadFile(dir + "/HIDDEN.TXT"), "hidden\r\n");
  EXPECT_EQ(ReadFile(dir + "/SYSTEM.TXT"), "system\r\n");

  files.ReplaceFile("plain.txt", {"replaced"});
  EXPECT_EQ(ReadFile(dir + "/PLAIN.TXT"), "replaced\r\n");
  ::umount2(dir.c_str(), MNT_DETACH);
}

// Searches PATH first, then the two system directories, which an ordinary user's PATH often lacks.
// With PATH unset the list is ":/sbin:/usr/sbin".
std::optional<std::string> FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::stringstream dirs(path + ":/sbin:/usr/sbin");
  for (std::string d; std::getline(dirs, d, ':');) {
    std::string candidate = d + "/" + name;
    // The test for an empty entry keeps such a list from yielding "/mkfs.vfat" in the root
    // directory.
    if (!d.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs twice: the first process builds the image and starts this program again in a private
// namespace, and the second finds both variables set and does the checks.
TEST(FilesFaultTest, HiddenAndSystemFilesOnFat) {
  const char* image = std::getenv(kFatImageEnv);
  const char* dir = std::getenv(kFatDirEnv);
  if (image != nullptr && dir != nullptr) {
    CheckFatAttributes(image, dir);
    return;
  }
  auto mkfs = FindProgram("mkfs.vfat");
  if (!mkfs) GTEST_SKIP() << "mkfs.vfat is not installed";
  if (!CanUseMountNamespace()) GTEST_SKIP() << "needs root and a working unshare";
  TempDir work;
  std::string img = work / "fat.img";
  {
    std::ofstream(img, std::ios::binary).close();
    // Extends the empty file to 1048576 bytes, since mkfs.vfat takes the size of the file system
    // from the size of the image.
    ASSERT_EQ(::truncate(img.c_str(), 1 << 20), 0);
  }
  if (RunProgram({*mkfs, img}) != 0) GTEST_SKIP() << "mkfs.vfat failed";
  fs::create_directory(work / "mnt");
  // The temporary directory outlives this call, so the image and mount point exist for as long as
  // the child runs. Its skip status is kept apart from failure, so a machine unable to mount the
  // image does not fail the test.
  int status = RunSelfPrivately({{kFatImageEnv, img}, {kFatDirEnv, work / "mnt"}});
  if (status == kSkipStatus) GTEST_SKIP() << "FAT image could not be mounted";
  EXPECT_EQ(status, 0) << "the checks inside the mount namespace failed; see output above";
}

}  // namespace
}  // namespace hs
