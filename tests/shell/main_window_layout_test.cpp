// The main window's layout on each machine and screen, and the statistics it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/picture.h"
#include "support/window_pictures.h"
#include "main_window_fixture.h"

namespace hs {
namespace {

using support::Picture;

const char* const kTwoDrives = support::kMainWindowTwoDrives;

// One drive: no drive B, and the statistics frame a row shorter.
const char* const kOneDrive = R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║                                              ║
║ ┌─ Available Drives ───────────────────────┐ ║
║ │ ┌─────────────┐ ┌──────────────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │                 │    begin cleaning    │ │ ║
║ │                 │      operation.      │ │ ║
║ │                 └──────────────────────┘ │ ║
║ └──────────────────────────────────────────┘ ║
║ ┌─ Statistics ─────────────────────────────┐ ║
║ │ Current  Date: July 4, 1995              │ ║
║ │ Date Last Run:                           │ ║
║ │ Drive A: cleaned 0 Times                 │ ║
║ └──────────────────────────────────────────┘ ║
║                                              ║
║ Press F1 for Help / F2 for Log / F10 to Quit ║
╚══════════════════════════════════════════════╝
)";

// The window is centred, so top follows from its height: on 25 rows the 20-row window starts at
// (25 - 20) / 2 = 2, rounded down, and the 19-row one at 3.
struct LayoutCase {
  std::uint8_t equipment;
  int top;  // the window's first row
  const char* picture;
};

class MainWindowLayout : public MainWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

// Drive B's button, menu item and count, and the row they need, only on a machine with two.
TEST_P(MainWindowLayout, FollowsTheEquipmentByte) {
  const LayoutCase& c = GetParam();
  // Made by With, so the simulated hardware belongs to the fixture and outlives the window built
  // on it.
  Services with = With(c.equipment);
  MainWindow w(with);
  // Compares addresses, not text: it holds because the cases carry this very pointer. A case with
  // its own copy of the picture would be measured as a one-drive window.
  const bool two = c.picture == kTwoDrives;
  // Filled by the script while the window is open and compared after Run, when F10 has already
  // closed it.
  std::string shot, inks;
  display.Then([&] {
    shot = Picture(display.grid(), c.top, 16, two ? 20 : 19, 48);
    // The key line is the last row above the bottom border: row 18 of 20 or 17 of 19, counting
    // from 0.
    const int key_row = c.top + (two ? 18 : 17);
    // Each entry has a label, a screen row and column, and the two colour numbers the cell must
    // have. Column 16 is the left border, so column 30 in the button's row is the A of "Drive A",
    // its access letter.
    const support::Ink table[] = {
        {"title bar", c.top, 40, 15, 1},
        {"menu bar", c.top + 1, 17, 0, 9},
        {"menu access letter", c.top + 1, 19, 4, 9},
        {"frame caption", c.top + 3, 20, 0, 7},
        {"drive button", c.top + 5, 24, 0, 7},
        {"button access letter", c.top + 5, 30, 4, 7},
        {"instructions", c.top + 5, 42, 5, 7},
        {"current date", c.top + 12, 20, 14, 7},
        {"date last run", c.top + 13, 20, 15, 7},
        {"drive A count", c.top + 14, 20, 1, 7},
        {"key line", key_row, 20, 0, 9},
        {"window ground", c.top + 2, 17, 0, 7},
    };
    inks = support::WrongInks(display.grid(), table);
    EXPECT_EQ(w.focused()->name(), "cmdDummy");
  });
  display.Key(key::kF10);
  EXPECT_TRUE(Run(w));
  EXPECT_EQ(shot, c.picture);
  EXPECT_EQ(inks, "");
}

INSTANTIATE_TEST_SUITE_P(EquipmentBytes, MainWindowLayout,
                         ::testing::Values(LayoutCase{0x00, 3, kOneDrive}, LayoutCase{0x01, 3, kOneDrive},
                                           LayoutCase{0x41, 2, kTwoDrives}, LayoutCase{0x81, 2, kTwoDrives},
                                           LayoutCase{0xC1, 2, kTwoDrives}));

TEST_F(MainWindowTest, CentresOnA43RowScreen) {
  display.Resize({43, 80});
  // The toolkit is made after the resize so that it starts with the taller screen, and the window
  // needs services that name this toolkit, not the fixture's.
  Toolkit tall(display);
  Services s43{tall, files, *hw, printer, clock};
  MainWindow w(s43);
  // 43 rows less a 20-row window leave 23, and half of that rounds down to 11.
  display.Then([&] { EXPECT_EQ(w.self().Top(), 11); }).Key(key::kF10);
  w.Show();
  tall.Run();
}

struct StatsCase {
  const char* file;  // nullptr: no statistics file
  const char* last_run;
  const char* count_a;
  const char* count_b;
};

class MainWindowStatistics : public MainWindowTest, public ::testing::WithParamInterface<StatsCase> {};

TEST_P(MainWindowStatistics, ShowsTheStatisticsLines) {
  if (GetParam().file) WriteFile("hdsweep.ini", GetParam().file);
  MainWindow w(s);
  display.Then([&] {
    // The label takes 15 columns and the date is padded to 24, which fills the 39 read. A date
    // longer than 24 in a case would make the unsigned subtraction wrap.
    EXPECT_EQ(display.Row(15, 20, 39), std::string("Date Last Run: ") + GetParam().last_run +
                                           std::string(24 - std::string(GetParam().last_run).size(), ' '));
    EXPECT_EQ(display.Row(16, 20, 39).substr(0, 30), std::string(GetParam().count_a).substr(0, 30));
    EXPECT_EQ(display.Row(17, 20, 39).substr(0, 30), std::string(GetParam().count_b).substr(0, 30));
  });
  display.Key(key::kF10);
  EXPECT_TRUE(Run(w));
}

INSTANTIATE_TEST_SUITE_P(
    Files, MainWindowStatistics,
    ::testing::Values(StatsCase{nullptr, "", "Drive A: cleaned 0 Times      ", "Drive B: cleaned 0 Times      "},
                      StatsCase{"[Headsweep v1.0]\r\nMay 17, 1996\r\n3\r\n12\r\n", "May 17, 1996",
                                "Drive A: cleaned 3 Times      ", "Drive B: cleaned 12 Times     "},
                      StatsCase{"[Headsweep v1.0]\r\nJanuary 1, 2000\r\n-5\r\n32767\r\n", "January 1, 2000",
                                "Drive A: cleaned -5 Times     ", "Drive B: cleaned 32767 Times  "}));

}  // namespace
}  // namespace hs
