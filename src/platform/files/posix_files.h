#pragma once
// File services over POSIX: names resolve inside one directory, reached through its descriptor, matching letter case loosely
// because files copied from DOS disks are usually upper case.
#include <cstdint>
#include <string>

#include "platform/files/files.h"
#include "platform/files/held_folder.h"
#include "platform/system/linux_syscalls.h"

namespace hs {

// Free bytes from a block count and block size, clamped to what a 32-bit count can show.
std::int32_t SaturateFreeBytes(std::uint64_t blocks, std::uint64_t block_size);

// Longest line ReadLine returns; the rest of a longer line is skipped, so a huge file without
// line ends cannot exhaust memory and a long line never shifts the lines after it.
constexpr std::size_t kMaxLineLength = 32767;
// The most of a cut line's rest that is skipped to find the next line; beyond it the file reads
// as ended, so a damaged file costs a bounded read at start-up and in the viewer.
constexpr std::size_t kMaxSkippedLength = 1 << 20;

// Beside the statistics, shared by every copy recording in the folder.
inline constexpr char kLockFileName[] = "hdsweep.lck";

class PosixFileServices : public FileServices {
 public:
  // Names without a leading '/' resolve inside `directory`, held open from here on; empty means
  // the current directory. A deleted current directory still works: it holds no files. sys must
  // outlive the services.
  explicit PosixFileServices(const std::string& directory = {}, Syscalls& sys = RealSyscalls());
  explicit PosixFileServices(HeldFolder folder);

  std::string CurrentDirectory() override;
  std::optional<std::string> FindFile(const std::string& name) override;
  std::unique_ptr<TextFile> Open(const std::string& name, OpenMode mode) override;
  void ReplaceFile(const std::string& name, const std::vector<std::string>& lines) override;
  std::int32_t FreeSpace() override;
  // An exclusive flock on kLockFileName beside `guarded`. The lock file has write permission
  // only, for those who may write `guarded`, so no one else can open it, let alone hold it. Where
  // the folder takes no new file, `guarded` itself is locked. Taking it removes the temporary
  // files that copies killed while writing left behind.
  std::unique_ptr<FileLock> LockForRecording(const std::string& guarded) override;

 private:
  HeldFolder folder_;
  Syscalls* sys_;
};

}  // namespace hs
