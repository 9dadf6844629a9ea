#pragma once
// One completed run of drive A and the services it is recorded through, with the texts the
// recording is checked against.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "platform/system/errors.h"
#include "cleaning/record_run.h"
#include "cleaning/recording_errors.h"
#include "platform/files/posix_files.h"
#include "platform/printers/printers.h"
#include "cleaning/recording_errors.h"
#include "support/error_of.h"
#include "support/message_window.h"
#include "support/null_hardware.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/faulty_files.h"
#include "testing/headless_display.h"

namespace hs::recording_test {

namespace fs = std::filesystem;

using support::DataEntries;
using support::Entries;
using support::ErrorOf;
using support::NullHardware;
using support::ReadFile;
using support::SkipFromChild;
using support::TempDir;
using support::WriteFile;

inline std::string Joined(std::initializer_list<std::string> lines) {
  std::string out;
  bool first = true;
  for (const std::string& l : lines) {
    if (!first) out += "\r\n";
    out += l;
    first = false;
  }
  return out;
}

const std::string kTitle = "File Access / Error Window";

const std::string kHeader = "\r\n" + std::string(33, ' ') + "Quillworks\r\n" + std::string(31, ' ') +
                            "Headsweep v1.0\r\n" + std::string(33, ' ') +
                            "Useage Log\r\n"
                            "\r\n"
                            "\r\n"
                            "Drive  Date Cleaned         Drive Maintenance Notes\r\n" +
                            std::string(74, '_') + "\r\n\r\n";

// Drive A, July 5, 1995, "Routine Maintenance": the date ends in column 19, the note starts in 29.
const std::string kLineA = " A:    July 5, 1995         Routine Maintenance\r\n";
const std::string kIniA = "[Headsweep v1.0]\r\nJuly 5, 1995\r\n1\r\n0\r\n";

using support::ButtonsOf;
using support::Shown;
using support::TopWindow;

inline Shown Expected(int error, std::int32_t free_space) {
  MessageWindow w = RecordingErrorWindow(error, free_space);
  return {kTitle, w.text, ButtonsOf(w.buttons)};
}

// One completed run of drive A, counted once, to be recorded.
struct Program1 {
  explicit Program1(const std::string& dir) : disk(dir) { clock.today = {1995, 7, 5}; }
  int drive = 0;
  Statistics stats{"", 1, 0};
  std::string note = "Routine Maintenance";
  HeadlessDisplay display;
  Toolkit tk{display};
  PosixFileServices disk;
  FaultyFiles files{disk};
  NullHardware hw;
  FakePrinter printer;
  FakeClock clock;
  Services s{tk, files, hw, printer, clock};

  // What the main window would have read from the file before the run was counted.
  Statistics recorded{"", 0, 0};

  void Record() {
    const Tally after = RecordRun(s, drive, note, {stats, recorded});
    stats = after.shown;
    recorded = after.recorded;
  }

  // Checks the next recording error window, then answers it with `key`.
  void Answer(const Shown& expected, int key, int bells_before) {
    display
        .Then([this, expected, bells_before] {
          EXPECT_EQ(TopWindow(tk), expected);
          EXPECT_EQ(display.bells, bells_before + 1) << "one bell per window, before it is shown";
        })
        .Key(key);
  }
};

struct RecordRunTest : ::testing::Test {
  TempDir dir;
  Program1 m{dir.path()};
  HeadlessDisplay& display = m.display;
  FaultyFiles& files = m.files;
  FakeClock& clock = m.clock;

  std::string Ini() const { return ReadFile(dir / "hdsweep.ini"); }
  std::string Log() const { return ReadFile(dir / "hdsweep.log"); }
};


}  // namespace hs::recording_test
