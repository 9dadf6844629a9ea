#pragma once
// What the printer tests share: a temporary folder, environment and signal scopes, CP437 text
// that must not be translated.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hs::printer_test {

namespace fs = std::filesystem;

// CP437 box drawing, shading, a form feed and a NUL: none of it may be translated on the way.
inline const std::string kCp437Line = std::string("\xC9\xCD\xBB \xB0\xB1\xB2\xDB \x0C") + '\0' + "end";
// The same as UTF-8 text: the characters it shows, the form feed kept, the NUL a blank.
inline const std::string kCp437LineAsUtf8 = "\u2554\u2550\u2557 \u2591\u2592\u2593\u2588 \x0C end";

inline void AppendFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Under TMPDIR when it is set, as these tests have always made their folders.
class TempDir : public support::TempDir {
 public:
  TempDir() : support::TempDir("hs-printer.", fs::temp_directory_path()) {}
};

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// SIGPIPE ignored for one scope, as InstallSignalHandlers does for the program: a FIFO whose
// reader left fails the write.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() { old_ = signal(SIGPIPE, SIG_IGN); }
  ~IgnoreSigpipe() { signal(SIGPIPE, old_); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  sighandler_t old_;
};

using Calls = std::vector<std::string>;

}  // namespace hs::printer_test
