// The program's windows on the smallest screen laid out (80x24) and on a tall one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/main_window.h"
#include "support/headless_program.h"
#include "support/picture.h"
#include "support/window_pictures.h"

namespace hs {
namespace {

using support::Picture;

// A program with two drives on a screen of the given size.
struct Session : support::HeadlessProgram {
  explicit Session(Size screen) : HeadlessProgram(0x41, screen) { clock.today = Date{1995, 7, 4}; }
  void Run() {
    MainWindow w(s);
    w.Show();
    tk.Run();
    EXPECT_TRUE(display.ScriptDone());
  }
  std::string Shot(int top, int left, int rows, int cols) { return Picture(display.grid(), top, left, rows, cols); }
  // What shows on the two rows above a 20-row window centred in 24 and the two below it.
  std::string Blank() {
    const std::string rows = Shot(0, 0, 2, 80) + Shot(22, 0, 2, 80);
    return rows == "\n\n\n\n\n\n" ? "" : rows;
  }
};

// The main window and the progress window fit in 24 rows, centred with a blank row or two around them.
TEST(TerminalSizesTest, MainWindowFitsIn24Rows) {
  Session s({24, 80});
  s.display.Then([&] {
    EXPECT_EQ(s.Shot(2, 16, 20, 48), support::kMainWindowTwoDrives);
    EXPECT_EQ(s.Blank(), "");
    const support::Ink table[] = {{"title bar of the active window", 2, 40, 15, 1}, {"menu bar", 3, 17, 0, 9}};
    EXPECT_EQ(support::WrongInks(s.display.grid(), table), "");
  });
  s.display.Key(key::kF10);
  s.Run();
}

TEST(TerminalSizesTest, ProgressWindowFitsIn24Rows) {
  Session s({24, 80});
  s.display.Alt('a').Key(key::kEnter).Then([&] {
    EXPECT_EQ(s.Shot(2, 13, 20, 53), support::ProgressWindowReady('A'));
    EXPECT_EQ(s.Blank(), "");
    const support::Ink table[] = {{"the bar of the scale", 13, 30, 15, 3}};
    EXPECT_EQ(support::WrongInks(s.display.grid(), table), "");
  });
  s.display.Key(key::kEscape).Idle().Key(key::kF10);
  s.Run();
}

// At 80x25 the viewer is laid out as it always was; on other heights its text box takes the
// rows there are and everything below it stays at the bottom.
constexpr const char* kViewerBottom = R"(
│└────────────────────────────────────────────────────────────────────────────┘│
│ ┌────────────────┐                                        ┌────────────────┐ │
│ │   Exit Help    │  Use UP and DOWN arrow keys to scroll  │   Print Help   │ │
│ └────────────────┘                                        └────────────────┘ │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print    │
└──────────────────────────────────────────────────────────────────────────────┘
)";

class ViewerHeights : public ::testing::TestWithParam<int> {};

TEST_P(ViewerHeights, TextBoxTakesTheRowsThereAre) {
  const int rows = GetParam();
  Session s({rows, 80});
  std::string help;
  for (int i = 1; i <= 60; ++i) help += "help line " + std::to_string(i) + "\r\n";
  s.dir.Write("hdsweep.hlp", help);
  s.display.Key(key::F(1)).Then([&] {
    EXPECT_EQ(s.Shot(rows - 6, 0, 6, 80), kViewerBottom);
    const support::Ink table[] = {{"the hint", rows - 4, 30, 15, 3}, {"the key line", rows - 2, 30, 15, 1}};
    EXPECT_EQ(support::WrongInks(s.display.grid(), table), "");
    // One line of help on every row from the top of the text box down to its last row.
    EXPECT_EQ(s.display.Row(2, 2, 12), "help line 1 ");
    EXPECT_EQ(s.display.Row(rows - 7, 2, 12), "help line " + std::to_string(rows - 8));
  });
  s.display.Key(key::kEscape).Key(key::kF10);
  s.Run();
}

INSTANTIATE_TEST_SUITE_P(Screens, ViewerHeights, ::testing::Values(24, 25, 43, 50),
                         [](const auto& info) { return std::to_string(info.param) + "Rows"; });

}  // namespace
}  // namespace hs
