#pragma once
// A whole Program on a headless screen, real files in a temporary folder, and doubles for the
// printer, the clock and the hardware.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/posix_files.h"
#include "platform/printers.h"
#include "records/program.h"
#include "support/message_window.h"
#include "support/null_hardware.h"
#include "support/temp_dir.h"
#include "toolkit/toolkit.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/faulty_files.h"
#include "testing/headless_display.h"

namespace hs::testing {

using support::NullHardware;
using support::TempDir;

using support::Shown;
using support::TopWindow;

inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (auto& l : lines) out += l + "\r\n";
  return out;
}

struct ViewingTest : ::testing::Test {
  TempDir dir;
  HeadlessDisplay display;
  Toolkit tk{display};
  PosixFileServices disk{dir.path()};
  FaultyFiles files{disk};
  NullHardware hw;
  FakePrinter printer;
  FakeClock clock;
  Program p{tk, files, hw, printer, clock, {}};

  ViewingTest() {
    clock.today = Date{1995, 7, 5};
    p.v.DriveCount = 1;
    p.v.LastRunDate = "June 30, 1995";
  }
  // Records the top window each time the script reaches this point.
  void See(std::vector<Shown>& seen) {
    display.Then([this, &seen] { seen.push_back(TopWindow(tk)); });
  }
};

}  // namespace hs::testing
