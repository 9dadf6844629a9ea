#pragma once
// A whole program on a headless screen over real files in a temporary folder: the simulated
// hardware and a fake printer on a virtual clock, and file services that can run a hook
// between the steps of a recording.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc_hardware.h"
#include "platform/posix_files.h"
#include "platform/printers.h"
#include "records/program.h"
#include "toolkit/toolkit.h"

namespace hs::hardening {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/hs_hard_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Passes every call on, and runs a hook once a search or a ReplaceFile has succeeded, so a test
// can change the medium between two steps (between the statistics file and the log, say).
class HookedFiles final : public FileServices {
 public:
  explicit HookedFiles(FileServices& inner) : inner_(inner) {}
  std::function<void(const std::string& name)> after_find;
  std::function<void(const std::string& name)> after_replace;

  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  std::optional<std::string> FindFile(const std::string& name) override {
    auto found = inner_.FindFile(name);
    if (found && after_find) after_find(name);
    return found;
  }
  std::unique_ptr<TextFile> Open(const std::string& name, OpenMode mode) override { return inner_.Open(name, mode); }
  void ReplaceFile(const std::string& name, const std::vector<std::string>& lines) override {
    inner_.ReplaceFile(name, lines);
    if (after_replace) after_replace(name);
  }
  std::int32_t FreeSpace() override { return inner_.FreeSpace(); }

 private:
  FileServices& inner_;
};

struct Machine {
  explicit Machine(const std::string& dir) : disk(dir) { clock.today = Date{1995, 7, 5}; }
  HeadlessDisplay display;
  Toolkit tk{display};
  FakeClock clock;
  PosixFileServices disk;
  HookedFiles files{disk};
  std::unique_ptr<EmulatedBiosHardware> hw = MakeSimulatedHardware(clock, 0x41, nullptr);
  FakePrinter printer;
  Program p{tk, files, *hw, printer, clock, {}};
};

// What the top message window shows: the toolkit builds it as a form with a label and buttons.
struct Shown {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
  os << "[" << s.title << "] \"" << s.text << "\" {";
  for (const auto& b : s.buttons) os << b << ";";
  return os << "}";
}

inline Shown TopWindow(Toolkit& tk) {
  Shown s;
  Form* f = tk.TopForm();
  if (f == nullptr) return s;
  s.title = f->self().Caption();
  for (const auto& c : f->controls()) {
    if (c->kind() == Kind::kLabel && s.text.empty()) s.text = c->Caption();
    if (c->kind() == Kind::kButton) s.buttons.push_back(StripAccess(c->Caption()));
  }
  return s;
}

inline std::vector<std::string> ButtonsOf(Buttons b) {
  if (b == Buttons::kOk) return {"OK"};
  if (b == Buttons::kOkCancel) return {"OK", "Cancel"};
  return {"Retry", "Cancel"};
}

// True when some screen row holds `text`.
inline bool OnScreen(const HeadlessDisplay& d, const std::string& text) {
  for (int r = 0; r < d.grid().rows(); ++r) {
    if (d.Row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

// The keys of a completed cleaning run: OK at the prompt, Clean, the whole run, the default note.
inline void CompletedRun(HeadlessDisplay& d) { d.Key(key::kEnter).Alt('c').Idle().Key(key::kEnter); }

inline const std::string kLogHeader = "\r\n" + std::string(33, ' ') + "Quillworks\r\n" + std::string(31, ' ') +
                                      "Headsweep v1.0\r\n" + std::string(33, ' ') + "Useage Log\r\n\r\n\r\n" +
                                      "Drive  Date Cleaned         Drive Maintenance Notes\r\n" +
                                      std::string(74, '_') + "\r\n\r\n";

inline std::string EntryLine(char drive, const std::string& date, const std::string& note = "Routine Maintenance") {
  std::string line = std::string(" ") + drive + ":    " + date;
  line.resize(26, ' ');
  return line + "  " + note + "\r\n";
}

inline std::string IniText(const std::string& date, int a, int b) {
  return "[Headsweep v1.0]\r\n" + date + "\r\n" + std::to_string(a) + "\r\n" + std::to_string(b) + "\r\n";
}

// ---------------------------------------------------------------------------------------------
// Running part of a test as root in a private mount namespace: the test re-runs its own binary
// under unshare with a filter naming itself, and the child finds its folder in an environment
// variable.

constexpr int kSkipStatus = 77;

inline int RunProgram(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                      bool quiet) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    if (quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

[[noreturn]] inline void SkipFromChild(const std::string& why) {
  std::printf("skipping: %s\n", why.c_str());
  std::fflush(nullptr);
  ::_exit(kSkipStatus);
}

constexpr const char* kMountDirEnv = "HS_HARDENING_MOUNT_DIR";

struct MountRun {
  std::optional<std::string> dir;  // set in the child: the folder to mount on
  std::string skip;                // set in the parent when the test cannot run here
};

// In the child, returns the folder. In the parent, runs the current test again in a private
// mount namespace and reports its outcome; the caller then returns (or skips).
inline MountRun InMountNamespace() {
  if (const char* dir = std::getenv(kMountDirEnv)) return {std::string(dir), {}};
  if (::geteuid() != 0 || RunProgram({"unshare", "-m", "--propagation", "private", "true"}, {}, true) != 0) {
    return {std::nullopt, "needs root and a working unshare"};
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  TempDir mount_point;
  int status = RunProgram({"unshare", "-m", "--propagation", "private", fs::read_symlink("/proc/self/exe").string(),
                           std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                          {{kMountDirEnv, mount_point.path()}}, false);
  if (status == kSkipStatus) return {std::nullopt, "the medium could not be mounted"};
  EXPECT_EQ(status, 0) << "the checks inside the mount namespace failed; see the output above";
  return {};
}

}  // namespace hs::hardening
