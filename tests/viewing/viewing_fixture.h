#pragma once
// The viewing windows over the whole program's services on a headless screen, with the
// statistics a view request is handed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/system/errors.h"
#include "platform/terminal/input.h"
#include "records/formats.h"
#include "records/statistics.h"
#include "support/headless_program.h"
#include "support/message_window.h"
#include "support/temp_dir.h"
#include "app/retry.h"
#include "toolkit/toolkit.h"
#include "viewing/view_file.h"
#include "viewing/viewer.h"

namespace hs::testing {

using support::TempDir;

using support::Shown;
using support::TopWindow;

inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (auto& l : lines) out += l + "\r\n";
  return out;
}

// "line 01" to "line NN", each ended CR LF.
inline std::string NumberedLines(int n) {
  std::string s;
  char buf[16];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "line %02d", i);
    s += std::string(buf) + "\r\n";
  }
  return s;
}

struct ViewingTest : support::HeadlessTest {
  // What the main window would hand a view request: July 5, 1995 is today.
  Statistics stats{"June 30, 1995", 0, 0};
  int drive_count = 1;

  ViewedText Viewed(const std::string& name, const std::string& text) const { return {name, text, stats, drive_count}; }
  void View(const std::string& name) { ViewFile(s, name, stats, drive_count); }
  // Records the top window each time the script reaches this point.
  void See(std::vector<Shown>& seen) {
    display.Then([this, &seen] { seen.push_back(TopWindow(tk)); });
  }
};

}  // namespace hs::testing
