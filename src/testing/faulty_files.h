#pragma once
// File services for tests: pass every call on to real services, but fail chosen operations
// with a chosen error number, report a fixed free space, and keep a log of what was done.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace hs {

enum class FileOp {
  kFind,
  kOpenInput,
  kOpenOutput,
  kOpenAppend,
  kReplace,
  kReadLine,  // ReadLine and ReadNumber
  kWriteLine,
  kClose,
  kFreeSpace,
  kLock,  // LockForRecording; "unlock" is logged when the lock is dropped
};

// "find", "open-input", ... as they appear in the call log.
const char* FileOpName(FileOp op);

class FaultyFiles final : public FileServices {
 public:
  explicit FaultyFiles(FileServices& inner) : inner_(inner) {}

  // The next `times` calls of `op` throw DosError(error) without reaching the real services;
  // times < 0 fails every call. With `name`, only calls on that file (any letter case) count.
  // A failing close leaves the file open, so a later Close can still succeed.
  FaultyFiles& Fail(FileOp op, int error, int times = 1, std::string name = {});
  // Fails calls of `op` only after `skip` matching calls have passed.
  FaultyFiles& FailAfter(FileOp op, int skip, int error, int times = 1, std::string name = {});
  // Drops every pending failure.
  void Heal() { faults_.clear(); }

  // FreeSpace returns `bytes` instead of asking the real services; nullopt asks them again.
  void SetFreeSpace(std::optional<std::int32_t> bytes) { free_space_ = bytes; }

  // Every call, in order, as "op name" ("free-space" alone), with " failed N" when it threw.
  const std::vector<std::string>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Calls of `op` so far, failed ones included.
  int calls(FileOp op) const;
  // Files opened and not yet given a Close call.
  int open_files() const { return open_files_; }

  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  std::optional<std::string> FindFile(const std::string& name) override;
  std::unique_ptr<TextFile> Open(const std::string& name, OpenMode mode) override;
  void ReplaceFile(const std::string& name, const std::vector<std::string>& lines) override;
  std::int32_t FreeSpace() override;
  std::unique_ptr<FileLock> LockForRecording(const std::string& guarded) override;

 private:
  class File;
  struct Fault {
    FileOp op;
    std::string name;
    int skip;
    int error;
    int times;
  };

  // Logs the call and throws if a pending failure matches it.
  void Enter(FileOp op, const std::string& name);
  // Logs the failure of a call that reached the real services.
  void Failed(int error);

  FileServices& inner_;
  std::vector<Fault> faults_;
  std::optional<std::int32_t> free_space_;
  std::vector<std::string> log_;
  int open_files_ = 0;
};

}  // namespace hs
