/*
 * Wraps real file services so that tests can make chosen calls fail and read back what was called.
 * An operation first goes through Enter, which writes its log entry and may throw a planned fault
 * before the real service is touched. If the real call then throws a DosError, Failed adds the
 * number to that same entry and the error travels on. Opened files and locks come back in wrappers
 * that keep writing to the same log, so the FaultyFiles object must outlive them.
 */
#include "testing/faulty_files.h"

#include <algorithm>
#include <utility>

#include "platform/system/errors.h"

namespace hs {
namespace {

// Folds ASCII letters only, independent of the locale. The sizes are compared first because this
// form of std::equal reads as many characters from b as a has.
bool SameName(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

FileOp OpenOp(OpenMode mode) {
  switch (mode) {
    case OpenMode::kInput: return FileOp::kOpenInput;
    case OpenMode::kOutput: return FileOp::kOpenOutput;
    case OpenMode::kAppend: break;
  }
  return FileOp::kOpenAppend;
}

}  // namespace

// These names begin the log entries and calls() searches for them, so tests that compare log text
// depend on their spelling.
const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::kFind: return "find";
    case FileOp::kOpenInput: return "open-input";
    case FileOp::kOpenOutput: return "open-output";
    case FileOp::kOpenAppend: return "open-append";
    case FileOp::kReplace: return "replace";
    case FileOp::kReadLine: return "read-line";
    case FileOp::kWriteLine: return "write-line";
    case FileOp::kClose: return "close";
    case FileOp::kLock: return "lock";
    case FileOp::kFreeSpace: break;
  }
  return "free-space";
}

namespace {

// Notes in the log when the lock it wraps is dropped.
class LoggedLock final : public FileLock {
 public:
  LoggedLock(std::vector<std::string>& log, std::unique_ptr<FileLock> inner) : log_(log), inner_(std::move(inner)) {}
  // The real lock is released before the entry is written, so "unlock" in the log means that it is
  // already free.
  ~LoggedLock() override {
    inner_.reset();
    log_.push_back("unlock");
  }

 private:
  std::vector<std::string>& log_;
  std::unique_ptr<FileLock> inner_;
};

}  // namespace

std::unique_ptr<FileLock> FaultyFiles::LockForRecording(const std::string& guarded) {
  Enter(FileOp::kLock, guarded);
  std::unique_ptr<FileLock> lock;
  try {
    lock = inner_.LockForRecording(guarded);
  } catch (const DosError& e) {
    Failed(e.number());
    throw;
  }
  // A null lock means someone else holds it, which is not an error: the entry gets " busy" and the
  // caller gets null, with no "unlock" to follow.
  if (!lock) {
    log_.back() += " busy";
    return nullptr;
  }
  return std::make_unique<LoggedLock>(log_, std::move(lock));
}

class FaultyFiles::File final : public TextFile {
 public:
  File(FaultyFiles& owner, std::string name, std::unique_ptr<TextFile> inner)
      : owner_(owner), name_(std::move(name)), inner_(std::move(inner)) {}

 private:
  // Logs the call, fails it if told to, and logs a failure of the real call too.
  template <typename F>
  auto Pass(FileOp op, F&& f) {
    owner_.Enter(op, name_);
    try {
      return f();
    } catch (const DosError& e) {
      owner_.Failed(e.number());
      throw;
    }
  }

 public:
  std::string ReadLine() override {
    return Pass(FileOp::kReadLine, [&] { return inner_->ReadLine(); });
  }
  // Shares kReadLine with ReadLine, so skips count both. With a skip of 2, ReadStatistics gets its
  // section line and date, then fails at the first count and keeps both current counts.
  std::optional<std::int16_t> ReadNumber() override {
    return Pass(FileOp::kReadLine, [&] { return inner_->ReadNumber(); });
  }
  bool AtEnd() override { return inner_->AtEnd(); }
  void WriteLine(const std::string& text) override {
    Pass(FileOp::kWriteLine, [&] { inner_->WriteLine(text); });
  }
  void Close() override {
    // Does not use Pass, because the bookkeeping falls between the two steps. A planned fault
    // throws here, before the file is counted as closed, so a later Close can still succeed; a
    // failure of the real close comes after the count has dropped. closed_ keeps a second Close
    // from lowering it twice.
    owner_.Enter(FileOp::kClose, name_);
    if (!closed_) {
      closed_ = true;
      --owner_.open_files_;
    }
    try {
      inner_->Close();
    } catch (const DosError& e) {
      owner_.Failed(e.number());
      throw;
    }
  }

 private:
  FaultyFiles& owner_;
  std::string name_;
  std::unique_ptr<TextFile> inner_;
  bool closed_ = false;
};

FaultyFiles& FaultyFiles::Fail(FileOp op, int error, int times, std::string name) {
  return FailAfter(op, 0, error, times, std::move(name));
}

FaultyFiles& FaultyFiles::FailAfter(FileOp op, int skip, int error, int times, std::string name) {
  faults_.push_back(Fault{op, std::move(name), skip, error, times});
  return *this;
}

int FaultyFiles::calls(FileOp op) const {
  const std::string prefix = FileOpName(op);
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& entry) {
    // The name must be followed by a space or the end of the entry, so a longer word with the same
    // beginning is not counted.
    return entry.compare(0, prefix.size(), prefix) == 0 && (entry.size() == prefix.size() || entry[prefix.size()] == ' ');
  }));
}

void FaultyFiles::Enter(FileOp op, const std::string& name) {
  log_.push_back(name.empty() ? FileOpName(op) : std::string(FileOpName(op)) + " " + name);
  // Faults are tried in the order they were added, and the first that fires ends the scan. One
  // that is still skipping lets later ones see the same call. With skip 1 and times 2, the first
  // matching call passes, the second and third fail, and the fourth passes. A spent fault stays in
  // the list with times 0, and a negative times is never used up.
  for (Fault& f : faults_) {
    if (f.op != op || f.times == 0 || (!f.name.empty() && !SameName(f.name, name))) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    if (f.times > 0) --f.times;
    Failed(f.error);
    throw DosError(f.error);
  }
}

// Relies on the last entry being that of the current call, so Enter must have run and nothing else
// been logged since.
void FaultyFiles::Failed(int error) { log_.back() += " failed " + std::to_string(error); }

std::optional<std::string> FaultyFiles::FindFile(const std::string& name) {
  Enter(FileOp::kFind, name);
  try {
    return inner_.FindFile(name);
  } catch (const DosError& e) {
    Failed(e.number());
    throw;
  }
}

std::unique_ptr<TextFile> FaultyFiles::Open(const std::string& name, OpenMode mode) {
  Enter(OpenOp(mode), name);
  std::unique_ptr<TextFile> inner;
  try {
    inner = inner_.Open(name, mode);
  } catch (const DosError& e) {
    Failed(e.number());
    throw;
  }
  // Counted only once the real open has succeeded, so a failed open leaves open_files() unchanged.
  ++open_files_;
  return std::make_unique<File>(*this, name, std::move(inner));
}

void FaultyFiles::ReplaceFile(const std::string& name, const std::vector<std::string>& lines) {
  Enter(FileOp::kReplace, name);
  try {
    inner_.ReplaceFile(name, lines);
  } catch (const DosError& e) {
    Failed(e.number());
    throw;
  }
}

std::int32_t FaultyFiles::FreeSpace() {
  Enter(FileOp::kFreeSpace, {});
  // Checked after Enter, so a call answered with the fixed figure is still logged and can still be
  // made to fail.
  if (free_space_) return *free_space_;
  try {
    return inner_.FreeSpace();
  } catch (const DosError& e) {
    Failed(e.number());
    throw;
  }
}

}  // namespace hs
