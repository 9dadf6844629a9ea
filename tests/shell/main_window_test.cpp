/*
 * Drives the main window on a simulated screen and checks what a user would see and where the
 * focus is. A test builds the window over the fixture's services, queues keys, clicks and checks
 * on the display, and then calls Run, which shows the window and plays the script in the toolkit's
 * loop. Checks placed in Then therefore run between keystrokes, and what they collect in local
 * variables is compared after the loop has ended. The parameterised tests repeat one script over
 * equipment bytes, menus, statistics files and ways to end a cleaning run.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/hardware/pc_hardware.h"
#include "platform/files/posix_files.h"
#include "platform/terminal/input.h"
#include "shell/main_window.h"
#include "support/headless_program.h"
#include "support/picture.h"
#include "support/temp_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/headless_display.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using support::Picture;
using support::TempDir;

struct MainWindowTest : support::HeadlessTest {
  // Owned here so that the hardware outlives the Services and the window a test builds on it. A
  // further call of With replaces it, so use one set of Services at a time.
  std::unique_ptr<EmulatedBiosHardware> other_hw;

  // Set before a window exists, so the date line in the pictures reads July 4, 1995.
  MainWindowTest() { clock.today = Date{1995, 7, 4}; }
  // The services over a simulated PC with this equipment byte instead.
  Services With(std::uint8_t equipment) {
    other_hw = MakeSimulatedHardware(clock, equipment, nullptr);
    return Services{tk, files, *other_hw, printer, clock};
  }
  void WriteFile(const std::string& name, const std::string& bytes) { dir.Write(name, bytes); }
  // Runs the window until the script closes it or runs out.
  bool Run(MainWindow& w) {
    w.Show();
    try {
      tk.Run();
    } catch (const Interrupted&) {
      // The script ran out with the window still open. Tests expect true, so a key that does not
      // close the window shows up as a failure, not as a hang.
      return false;
    }
    return true;
  }
  std::string Screen() {
    std::string s;
    for (int r = 0; r < 25; ++r) s += display.Row(r) + "\n";
    return s;
  }
};

// The window as a two-drive machine shows it on an 80x25 screen, the focus on the hidden button.
const char* const kTwoDrives = R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║                                              ║
║ ┌─ Available Drives ───────────────────────┐ ║
║ │ ┌─────────────┐ ┌──────────────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
║ │ │   Drive B   │ │      operation.      │ │ ║
║ │ └─────────────┘ └──────────────────────┘ │ ║
║ └──────────────────────────────────────────┘ ║
║ ┌─ Statistics ─────────────────────────────┐ ║
║ │ Current  Date: July 4, 1995              │ ║
║ │ Date Last Run:                           │ ║
║ │ Drive A: cleaned 0 Times                 │ ║
║ │ Drive B: cleaned 0 Times                 │ ║
║ └──────────────────────────────────────────┘ ║
║                                              ║
║ Press F1 for Help / F2 for Log / F10 to Quit ║
╚══════════════════════════════════════════════╝
)";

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

struct LayoutCase {
  std::uint8_t equipment;
  int top;  // the window's first row
  const char* picture;
};

class MainWindowLayout : public MainWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

// Drive B's button, menu item and count, and the row they need, only on a machine with two.
TEST_P(MainWindowLayout, FollowsTheEquipmentByte) {
  const LayoutCase& c = GetParam();
  Services with = With(c.equipment);
  MainWindow w(with);
  // A pointer comparison, which works because the cases below name kTwoDrives itself. An equal
  // text stored elsewhere would count as one drive and give the wrong height.
  const bool two = c.picture == kTwoDrives;
  std::string shot, inks;
  display.Then([&] {
    // The window is 48 columns wide, so (80 - 48) / 2 = 16 is its left edge. The height changes
    // with the drives; a fixed one would miss the bottom border or take in a row below it.
    shot = Picture(display.grid(), c.top, 16, two ? 20 : 19, 48);
    const int key_row = c.top + (two ? 18 : 17);
    // Rows count from the window's top, columns from the screen's left edge. The offsets fit both
    // layouts because the extra row for drive B comes after drive A's count; the key line lies
    // below that and needs its own row number.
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

// 0x00 and 0x01 both show drive A alone, and three different values in the top two bits all show
// exactly two drives, so the window must not go past drive B.
INSTANTIATE_TEST_SUITE_P(EquipmentBytes, MainWindowLayout,
                         ::testing::Values(LayoutCase{0x00, 3, kOneDrive}, LayoutCase{0x01, 3, kOneDrive},
                                           LayoutCase{0x41, 2, kTwoDrives}, LayoutCase{0x81, 2, kTwoDrives},
                                           LayoutCase{0xC1, 2, kTwoDrives}));

// Every drop-down opens below its title, each item and its shortcut inside the frame.
struct MenuCase {
  const char* name;
  std::uint8_t equipment;
  char access;
  int title_col, item_col;  // a letter of the title and of its first item that is no access letter
  const char* picture;      // the window's first eight rows
};

class MainWindowMenus : public MainWindowTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MainWindowMenus, EachDropDownShowsAllItsItemsInsideItsFrame) {
  const MenuCase& c = GetParam();
  Services with = With(c.equipment);
  MainWindow w(with);
  const int top = c.equipment == 0x41 ? 2 : 3;
  std::string shot, inks;
  display.Alt(c.access).Then([&] {
    shot = Picture(display.grid(), top, 16, 8, 48);
    // In the Help case, title_col 42 is the e of Help and item_col 43 the b of About; an access
    // letter would have its own colour and fail the check. The open title and the selected item
    // share one colour pair, the frame and the closed titles another.
    const support::Ink table[] = {
        {"open title", top + 1, c.title_col, 15, 0},
        {"drop-down frame", top + 2, c.item_col, 0, 9},
        {"first item, selected", top + 3, c.item_col, 15, 0},
        {"other titles", top + 1, c.title_col == 18 ? 25 : 18, 0, 9},
    };
    inks = support::WrongInks(display.grid(), table);
  });
  display.Key(key::kEscape).Key(key::kF10);
  EXPECT_TRUE(Run(w));
  EXPECT_EQ(shot, c.picture);
  EXPECT_EQ(inks, "");
}

// CleanOneDrive has the same title and columns as CleanTwoDrives but one item, so its frame ends a
// row earlier and the window shows again beneath it. The last argument names each test after its
// case; GoogleTest needs these names unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Menus, MainWindowMenus,
    ::testing::Values(MenuCase{"Exit", 0x41, 'x', 18, 19, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║┌───────────┐                                 ║
║│ Exit  F10 │ Drives ───────────────────────┐ ║
║└───────────┘────┐ ┌──────────────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"},
                      MenuCase{"CleanTwoDrives", 0x41, 'c', 25, 25, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║      ┌─────────┐                             ║
║ ┌─ Av│ Drive A │ves ───────────────────────┐ ║
║ │ ┌──│ Drive B │┐ ┌──────────────────────┐ │ ║
║ │ │  └─────────┘│ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"},
                      MenuCase{"CleanOneDrive", 0x01, 'c', 25, 25, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║      ┌─────────┐                             ║
║ ┌─ Av│ Drive A │ves ───────────────────────┐ ║
║ │ ┌──└─────────┘┐ ┌──────────────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │                 │    begin cleaning    │ │ ║
)"},
                      MenuCase{"ViewLog", 0x41, 'v', 32, 33, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║             ┌──────────────┐                 ║
║ ┌─ Available│ View Log  F2 │───────────────┐ ║
║ │ ┌─────────└──────────────┘─────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"},
                      MenuCase{"Help", 0x41, 'h', 42, 43, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║                       ┌──────────┐           ║
║ ┌─ Available Drives ──│ About    │─────────┐ ║
║ │ ┌─────────────┐ ┌───│ Help  F1 │───────┐ │ ║
║ │ │   Drive A   │ │   └──────────┘ of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"}),
    [](const ::testing::TestParamInfo<MenuCase>& i) { return std::string(i.param.name); });

TEST_F(MainWindowTest, CentresOnA43RowScreen) {
  display.Resize({43, 80});
  // Built after Resize and used in place of tk, so the loop started below must be this one's too;
  // Run would start the fixture's.
  Toolkit tall(display);
  Services s43{tall, files, *hw, printer, clock};
  MainWindow w(s43);
  // (43 - 20) / 2 is 11.5, rounded down to 11.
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
  // The file has to be there before the window that shows it is built; with nullptr the window
  // must show no date and zero counts.
  if (GetParam().file) WriteFile("hdsweep.ini", GetParam().file);
  MainWindow w(s);
  display.Then([&] {
    // For "May 17, 1996", 24 - 12 gives 12 blanks, so the check also catches leftovers to the
    // right of the date.
    EXPECT_EQ(display.Row(15, 20, 39), std::string("Date Last Run: ") + GetParam().last_run +
                                           std::string(24 - std::string(GetParam().last_run).size(), ' '));
    // Rows 16 and 17 lie 14 and 15 below the window's first row, 2. Both sides are cut to 30
    // characters, the length to which the expected texts are padded.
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

// The hidden button has the focus from the start, so Esc needs no key before it. The empty form
// list shows that the window was removed as well as marked as exited.
TEST_F(MainWindowTest, EscAtOnceEndsTheProgram) {
  MainWindow w(s);
  display.Key(key::kEscape);
  EXPECT_TRUE(Run(w));
  EXPECT_TRUE(w.exited());
  EXPECT_TRUE(tk.forms().empty());
}

TEST_F(MainWindowTest, EscOnADriveButtonDoesNothing) {
  MainWindow w(s);
  // Tab moves from the hidden button to a drive button, where Esc must leave the window open.
  // Shift+Tab then goes back, and the same key ends the program.
  display.Key(key::kTab).Key(key::kEscape).Then([&] {
    EXPECT_FALSE(w.exited());
    EXPECT_EQ(w.focused()->name(), "cmdDrive");
  });
  display.Key(key::kTab, shift::kShift).Key(key::kEscape);
  EXPECT_TRUE(Run(w));
  EXPECT_TRUE(w.exited());
}

TEST_F(MainWindowTest, ExitMenuItemByKeyboardAndByMouse) {
  {
    MainWindow w(s);
    display.Alt('x').Key(key::kEnter);
    EXPECT_TRUE(Run(w));
    EXPECT_TRUE(w.exited());
  }
  {
    MainWindow w(s);
    // Row 3 is the menu bar of a window starting at row 2, and column 19 is in the word Exit. The
    // item lies two rows lower, under the drop-down's upper border.
    display.Click(3, 19).Then([&] { EXPECT_NE(display.Row(5, 17, 20).find("Exit"), std::string::npos); });
    display.Click(5, 20);
    EXPECT_TRUE(Run(w));
    EXPECT_TRUE(w.exited());
  }
}

// However a run ends, the main window takes the focus back to its hidden button, so Esc
// ends the program again; only a completed run changes the statistics shown.
struct RunCase {
  const char* name;
  std::function<void(HeadlessDisplay&)> keys;  // from the prompt on
  int count_a;
};

class MainWindowAfterARun : public MainWindowTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(MainWindowAfterARun, TheFocusGoesBackToTheHiddenButton) {
  const RunCase& c = GetParam();
  MainWindow w(s);
  // The drive button takes the focus first, so a focus left where the run began shows.
  display.Key(key::kTab).Then([&] { ASSERT_EQ(w.focused()->name(), "cmdDrive"); }).Key(key::kEnter);
  // Called while the script is being built: it queues the keys of this case, and Run plays them
  // later.
  c.keys(display);
  display.Then([&] {
    EXPECT_EQ(w.focused()->name(), "cmdDummy");
    // The 24 columns fit a one-digit count: 17 for "Drive A: cleaned ", 1 for the digit and 6 for
    // " Times".
    EXPECT_EQ(display.Row(16, 20, 24), "Drive A: cleaned " + std::to_string(c.count_a) + " Times");
  });
  display.Key(key::kEscape);
  EXPECT_TRUE(Run(w));
  EXPECT_TRUE(w.exited());
}

// Leaving at the prompt or from the progress window must keep the count at 0, and a run carried
// through to its end must make it 1.
INSTANTIATE_TEST_SUITE_P(
    Ends, MainWindowAfterARun,
    ::testing::Values(RunCase{"CancelledAtThePrompt", [](HeadlessDisplay& d) { d.Key(key::kEscape); }, 0},
                      RunCase{"QuitFromTheProgressWindow",
                              [](HeadlessDisplay& d) { d.Key(key::kEnter).Key(key::kEscape); }, 0},
                      RunCase{"Completed", [](HeadlessDisplay& d) { d.Key(key::kEnter).Alt('c').Idle().Key(key::kEnter); },
                              1}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

TEST_F(MainWindowTest, F1AndF2ReachTheirCommandsFromTheHiddenFocusButton) {
  MainWindow w(s);
  // No log yet: F2 explains that; the help file is here, so F1 opens the help viewer.
  WriteFile("hdsweep.hlp", "Some help\r\n");
  // Both start false, so a check that the script never reaches fails the test at the end.
  bool log_error = false, help_viewer = false;
  display.Key(key::F(2)).Then([&] { log_error = Screen().find("LOG View Error Window") != std::string::npos; });
  // Closes the error window, so that F1 finds the main window in front again.
  display.Key(key::kEnter);
  display.Key(key::F(1)).Then([&] { help_viewer = Screen().find("Help Viewer") != std::string::npos; });
  display.Key(key::kEscape);
  display.Then([&] { EXPECT_EQ(w.focused()->name(), "cmdDummy"); }).Key(key::kF10);
  EXPECT_TRUE(Run(w));
  EXPECT_TRUE(log_error);
  EXPECT_TRUE(help_viewer);
}

}  // namespace
}  // namespace hs
