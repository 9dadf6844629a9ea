#pragma once
// A whole program on a headless screen over real files in a temporary folder: the simulated
// hardware and a fake printer on a virtual clock, and file services that can run a hook
// between the steps of a recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hardware/pc_hardware.h"
#include "platform/files/posix_files.h"
#include "platform/terminal/input.h"
#include "records/formats.h"
#include "records/statistics.h"
#include "support/message_window.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"
#include "app/retry.h"
#include "app/services.h"
#include "toolkit/toolkit.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/headless_display.h"

namespace hs::hardening {

namespace fs = std::filesystem;

using support::DataEntries;
using support::Entries;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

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
  Services s{tk, files, *hw, printer, clock};
  Statistics stats;  // as the main window would hold them between runs
};

using support::ButtonsOf;
using support::Shown;
using support::TopWindow;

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

// Parts of a test that mount a medium run as root in a private mount namespace.
using support::InMountNamespace;
using support::MountRun;
using support::SkipFromChild;

}  // namespace hs::hardening
