// Real media faults, inside a private mount namespace so nothing leaks to the host: a full and
// then read-only medium, and hidden and system files on FAT. The emulated PC runs the FAT check
// again on a diskette in its floppy drive, where the kernel has FAT when this machine does not.
#include "platform/files/posix_files.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// These two variables carry the image and the mount folder into a run of this program that may
// mount. With both set, HiddenAndSystemFilesOnFat goes straight to the checks and makes no image
// of its own.
constexpr const char* kFatImageEnv = "HS_FILES_TEST_FAT_IMAGE";
constexpr const char* kFatDirEnv = "HS_FILES_TEST_FAT_DIR";

void CheckFullAndReadOnlyTmpfs(const std::string& dir) {
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) SkipFromChild(std::string("cannot mount tmpfs: ") + std::strerror(errno));
  // The services hold the folder they are given, so the mount has to come first; otherwise they
  // would keep the directory underneath it.
  PosixFileServices files(dir);
  EXPECT_GT(files.FreeSpace(), 0);
  EXPECT_LE(files.FreeSpace(), 65536);  // the small medium, not the directory we started in

  // Written while there is still room, so that there are old contents for the later failures to
  // spare.
  files.ReplaceFile("HDSWEEP.INI", {"old one", "old two"});
  const std::string old_ini = "old one\r\nold two\r\n";

  const std::string block(1000, 'x');
  auto fill = files.Open("FILL.DAT", OpenMode::kOutput);
  int error = 0;
  // A line takes 1002 bytes with its CR LF, so fewer than 66 fit in 65536 bytes. The bound of 200
  // only ends the loop if the error never comes.
  for (int i = 0; i < 200 && error == 0; ++i) error = ErrorOf([&] { fill->WriteLine(block); });
  EXPECT_EQ(error, err::kDiskFull);
  // The line that ran out of space must be taken back whole: 61 lines, for instance, leave exactly
  // 61122 bytes.
  EXPECT_EQ(fs::file_size(dir + "/FILL.DAT") % (block.size() + 2), 0u) << "a half line was left";
  // The kernel refuses to remount a file system read-only while a file on it is open for writing,
  // so this handle must be closed before the remount below.
  fill->Close();

  // The 40 lines need 40080 bytes, far more than the full medium has left. The old file must
  // survive, and the entries checked below show that no temporary file stays behind.
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("hdsweep.ini", std::vector<std::string>(40, block)); }),
            err::kDiskFull);
  EXPECT_EQ(ReadFile(dir + "/HDSWEEP.INI"), old_ini);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"FILL.DAT", "HDSWEEP.INI"}));

  // A remount keeps the files, and the same services go on using them. The checks below mean
  // nothing on a writable medium, hence ASSERT.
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
    // Existing and new files are refused alike. A read-only medium is permission denied, whereas a
    // read-only file on a writable medium is a path/file access error.
    EXPECT_EQ(ErrorOf([&] { files.Open(c.name, c.mode); }), err::kPermissionDenied)
        << c.name << " mode " << static_cast<int>(c.mode);
  }
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("HDSWEEP.INI", {"new"}); }), err::kPermissionDenied);
  auto in = files.Open("HDSWEEP.INI", OpenMode::kInput);
  EXPECT_EQ(ReadAllLines(*in), (std::vector<std::string>{"old one", "old two"}));
  ::umount2(dir.c_str(), MNT_DETACH);
}

TEST(FilesFaultTest, FullAndReadOnlyMedium) {
  support::MountRun run = support::InMountNamespace();
  if (!run.skip.empty()) GTEST_SKIP() << run.skip;
  // The checks run only where a mounted-on folder is handed back; otherwise there is nothing left
  // to do here.
  if (run.dir) CheckFullAndReadOnlyTmpfs(*run.dir);
}

void SetFatAttributes(const std::string& path, std::uint32_t attrs) {
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  // The call sets the whole attribute set and does not add to it, so bits absent from attrs are
  // cleared. A descriptor opened for reading is enough.
  EXPECT_EQ(::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &attrs), 0) << std::strerror(errno);
  ::close(fd);
}

// image is a file holding a FAT file system, or a drive with a DOS diskette in it.
void CheckFatAttributes(const std::string& image, const std::string& dir) {
  struct stat st{};
  // If stat fails, drive is false and the image is treated as a plain file.
  const bool drive = ::stat(image.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  std::vector<std::string> mount = {"mount", "-t", "vfat", image, dir};
  // Position 3 is just after "vfat", giving "mount -t vfat -o loop image dir". A block device
  // needs no loop device, so a drive is mounted directly.
  if (!drive) mount.insert(mount.begin() + 3, {"-o", "loop"});
  if (RunProgram(mount) != 0) SkipFromChild("cannot mount a FAT image");
  WriteRaw(dir + "/PLAIN.TXT", "plain\r\n");
  WriteRaw(dir + "/HIDDEN.TXT", "hidden\r\n");
  WriteRaw(dir + "/SYSTEM.TXT", "system\r\n");
  SetFatAttributes(dir + "/HIDDEN.TXT", ATTR_HIDDEN);
  SetFatAttributes(dir + "/SYSTEM.TXT", ATTR_SYS);

  PosixFileServices files(dir);
  EXPECT_EQ(files.FindFile("plain.txt"), "PLAIN.TXT");
  // Even the exact spelling does not find a hidden file.
  EXPECT_EQ(files.FindFile("HIDDEN.TXT"), std::nullopt);
  EXPECT_EQ(files.FindFile("system.txt"), std::nullopt);
  EXPECT_EQ(ErrorOf([&] { files.Open("HIDDEN.TXT", OpenMode::kInput); }), err::kFileNotFound);
  // Reading reports a hidden file as missing, but writing must not take the name as free: that
  // would overwrite the file. It is refused with an access error instead.
  EXPECT_EQ(ErrorOf([&] { files.Open("hidden.txt", OpenMode::kOutput); }), err::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("SYSTEM.TXT", {"x"}); }), err::kPathFileAccessError);
  EXPECT_EQ(ReadFile(dir + "/HIDDEN.TXT"), "hidden\r\n");
  EXPECT_EQ(ReadFile(dir + "/SYSTEM.TXT"), "system\r\n");

  files.ReplaceFile("plain.txt", {"replaced"});
  EXPECT_EQ(ReadFile(dir + "/PLAIN.TXT"), "replaced\r\n");
  ::umount2(dir.c_str(), MNT_DETACH);
}

std::optional<std::string> FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The system folders are added because mkfs.vfat often lives there and an ordinary PATH may lack
  // them. PATH comes first, so its copy wins.
  std::stringstream dirs(path + ":/sbin:/usr/sbin");
  for (std::string d; std::getline(dirs, d, ':');) {
    std::string candidate = d + "/" + name;
    // An unset PATH leaves an empty first entry, which would otherwise be tried as "/mkfs.vfat".
    if (!d.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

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
    // Extends the empty file to 1048576 bytes without writing them, which gives mkfs.vfat a medium
    // of fixed size to format.
    ASSERT_EQ(::truncate(img.c_str(), 1 << 20), 0);
  }
  if (RunProgram({*mkfs, img}) != 0) GTEST_SKIP() << "mkfs.vfat failed";
  fs::create_directory(work / "mnt");
  int status = RunSelfPrivately({{kFatImageEnv, img}, {kFatDirEnv, work / "mnt"}});
  // A mount that fails inside the private run comes back as this status, so it counts as a skip;
  // any other nonzero status is a real failure.
  if (status == kSkipStatus) GTEST_SKIP() << "FAT image could not be mounted";
  EXPECT_EQ(status, 0) << "the checks inside the mount namespace failed; see output above";
}

}  // namespace
}  // namespace hs
