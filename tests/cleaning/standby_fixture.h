#pragma once
// What the progress window's tests share: where its displays land on the screen, the bar as it
// fills, and a headless program that shows the window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "cleaning/standby.h"
#include "platform/terminal/input.h"
#include "support/headless_program.h"
#include "support/picture.h"
#include "testing/headless_display.h"

namespace hs::standby_test {

using namespace std::chrono_literals;

// Where the progress window's displays land on an 80 x 25 screen (the window at row 2, column 13).
namespace at {
constexpr int kTitleRow = 2, kFormLeft = 13;
constexpr int kDriveRow = 5, kDriveCol = 25;
constexpr int kTotTimeRow = 5, kTotTimeCol = 51;
constexpr int kIntervalRow = 7, kIntervalCol = 57;
constexpr int kScrollCol = 60, kScrollUp = 6, kScrollTrack = 7, kScrollDown = 8;
constexpr int kPercentRow = 11, kPercentCol = 32;
constexpr int kTimeLeftRow = 11, kTimeLeftCol = 51;
constexpr int kWorkRow = 13, kWorkCol = 20;
constexpr int kScaleRow = 13, kScaleCol = 29;
constexpr int kButtonTop = 17, kButtonRow = 18, kCleanLeft = 16, kCancelLeft = 43;
constexpr int kInfoRow = 20;
}  // namespace at

inline const std::string kShade(30, '\xB1');

inline std::string Bar(int blanks) { return std::string(static_cast<std::size_t>(blanks), ' ') + kShade.substr(0, static_cast<std::size_t>(30 - blanks)); }

inline std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using support::TraceEvents;

struct StandbyTest : support::HeadlessTest {
  std::string Field(int row, int col, int width) { return Trim(display.Row(row, col, width)); }
  // From the focus on btnClean to VScroll1, then `up` moves towards the top.
  void ScrollUp(int up) {
    display.Key(key::kTab).Key(key::kTab);
    for (int k = 0; k < up; ++k) display.Key(key::kUp);
  }
  RunEnd Show(int drive = 0) {
    const RunEnd end = ShowStandby(s, drive);
    EXPECT_TRUE(display.ScriptDone());
    return end;
  }
};

}  // namespace hs::standby_test
