#pragma once
// DOS-style file services: bare names in the current directory, text lines ending in CR LF.
// Every failure throws DosError with the number of the shared error table.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hs {

enum class OpenMode { kInput, kOutput, kAppend };

class TextFile {
 public:
  virtual ~TextFile() = default;
  // Reads one line; CR LF, LF or a lone CR ends it. Past the end: DosError 62.
  virtual std::string ReadLine() = 0;
  // Reads one whole number from the next line (blanks around it allowed).
  // Past the end: DosError 62. Not a number in -32768..32767: nullopt, the line is consumed.
  virtual std::optional<std::int16_t> ReadNumber() = 0;
  virtual bool AtEnd() = 0;
  // Writes text followed by CR LF, in a single write so no half line is left behind.
  virtual void WriteLine(const std::string& text) = 0;
  // Flushes to the medium and closes; errors of delayed writes surface here.
  virtual void Close() = 0;
};

// Held while recording; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class FileServices {
 public:
  virtual ~FileServices() = default;
  // The current directory as an absolute path.
  virtual std::string CurrentDirectory() = 0;
  // The first ordinary file matching a bare name: an exact match first, then any letter case.
  // Directories, devices and (on FAT) hidden or system files are not found. Returns the name on disk.
  virtual std::optional<std::string> FindFile(const std::string& name) = 0;
  // Opens a bare name; output and append create the file under `name` when no file matches.
  virtual std::unique_ptr<TextFile> Open(const std::string& name, OpenMode mode) = 0;
  // Writes `lines` to a new file of its own beside `name` and renames it over `name` once
  // complete, so the old contents stay whole until the new ones are. A file that cannot be
  // written, or is read-only, is error 75 and stays as it was. Where no new file can be made
  // beside a writable one, it is written in place. A link is followed only when it belongs to
  // the user or to its folder's owner (else 75), and stays a link.
  virtual void ReplaceFile(const std::string& name, const std::vector<std::string>& lines) = 0;
  // Keeps other copies of the program from recording in the directory of `guarded` until the
  // lock is dropped; only those who may write `guarded` can hold it. Never waits: nullptr while
  // another program holds it. Read the statistics again after taking it. Services with nothing
  // shared lock nothing.
  virtual std::unique_ptr<FileLock> LockForRecording(const std::string& /*guarded*/) {
    return std::make_unique<FileLock>();
  }
  // Free bytes of the current drive, saturating at 2,147,483,647.
  virtual std::int32_t FreeSpace() = 0;
};

}  // namespace hs
