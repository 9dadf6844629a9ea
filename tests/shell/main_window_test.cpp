#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/hardware/pc_hardware.h"
#include "platform/files/posix_files.h"
#include "platform/terminal/input.h"
#include "shell/main_window.h"
#include "support/headless_program.h"
#include "support/temp_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/headless_display.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using support::TempDir;

struct MainWindowTest : support::HeadlessTest {
  std::unique_ptr<EmulatedBiosHardware> other_hw;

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

struct LayoutCase {
  std::uint8_t equipment;
  int drives;
};

class MainWindowLayout : public MainWindowTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(MainWindowLayout, FollowsTheEquipmentByte) {
  Services with = With(GetParam().equipment);
  MainWindow w(with);
  bool two = GetParam().drives == 2;
  display.Then([&] {
    Form& f = w;
    EXPECT_EQ(f.Ctl("cmdDrive", 1).Visible(), two);
    EXPECT_EQ(f.Ctl("lblcleaned", 1).Visible(), two);
    EXPECT_EQ(f.Ctl("MnuDrive", 1).Visible(), two);
    EXPECT_TRUE(f.Ctl("cmdDrive", 0).Visible());
    EXPECT_EQ(f.Ctl("Frame2").Height(), two ? 6 : 5);
    EXPECT_EQ(f.Ctl("Label4").Top(), two ? 16 : 15);
    EXPECT_EQ(f.self().Height(), two ? 20 : 19);
    int top = two ? 2 : 3;
    EXPECT_EQ(f.self().Top(), top);
    EXPECT_EQ(f.self().Left(), 16);
    // What the user sees: the window's corners, the key line, and the drive B row.
    EXPECT_EQ(display.grid().at(top, 16).ch, 0xC9);
    EXPECT_EQ(display.grid().at(top + f.self().Height() - 1, 63).ch, 0xBC);
    int key_row = top + 2 + (two ? 16 : 15);
    EXPECT_EQ(display.Row(key_row, 17, 46), " Press F1 for Help / F2 for Log / F10 to Quit ");
    EXPECT_EQ(display.grid().at(key_row, 20).bg, 9);
    EXPECT_EQ(display.Row(top + 8, 20, 15).find("Drive B") != std::string::npos, two) << Screen();
  });
  display.Key(key::kF10);
  EXPECT_TRUE(Run(w));
}

INSTANTIATE_TEST_SUITE_P(EquipmentBytes, MainWindowLayout,
                         ::testing::Values(LayoutCase{0x00, 1}, LayoutCase{0x01, 1}, LayoutCase{0x41, 2},
                                           LayoutCase{0x81, 2}, LayoutCase{0xC1, 2}));

TEST_F(MainWindowTest, DrawsTheWindowAsLaidOut) {
  MainWindow w(s);
  display.Then([&] {
    EXPECT_NE(display.Row(2, 16, 48).find(" Headsweep v1.0 "), std::string::npos);
    EXPECT_EQ(display.grid().at(2, 40).bg, 1);  // title bar of the active window
    EXPECT_EQ(display.Row(3, 17, 30), " Exit  Clean  View Log  Help  ");
    EXPECT_EQ(display.grid().at(3, 17).bg, 9);   // menu bar
    EXPECT_NE(display.Row(5, 18, 44).find(" Available Drives "), std::string::npos);
    EXPECT_EQ(display.Row(7, 20, 15), "\xB3   Drive A   \xB3");
    EXPECT_EQ(display.Row(7, 36, 24), "\xB3    Push button of    \xB3");
    EXPECT_EQ(display.Row(8, 37, 21), "   desired drive to  ");
    EXPECT_EQ(display.grid().at(7, 42).fg, 5);
    EXPECT_NE(display.Row(13, 18, 44).find(" Statistics "), std::string::npos);
    EXPECT_EQ(display.Row(14, 20, 39), "Current  Date: July 4, 1995            ");
    EXPECT_EQ(display.grid().at(14, 20).fg, 14);
    EXPECT_EQ(display.grid().at(15, 20).fg, 15);
    EXPECT_EQ(display.Row(15, 20, 15), "Date Last Run: ");
    EXPECT_EQ(display.Row(16, 20, 24), "Drive A: cleaned 0 Times");
    EXPECT_EQ(display.grid().at(16, 20).fg, 1);
    EXPECT_EQ(display.Row(17, 20, 24), "Drive B: cleaned 0 Times");
    EXPECT_EQ(w.focused()->name(), "cmdDummy");
  });
  display.Key(key::kF10);
  EXPECT_TRUE(Run(w));
}

TEST_F(MainWindowTest, CentresOnA43RowScreen) {
  display.Resize({43, 80});
  Toolkit tall(display);
  Services s43{tall, files, *hw, printer, clock};
  MainWindow w(s43);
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

TEST_F(MainWindowTest, EscAtOnceEndsTheProgram) {
  MainWindow w(s);
  display.Key(key::kEscape);
  EXPECT_TRUE(Run(w));
  EXPECT_TRUE(w.exited());
  EXPECT_TRUE(tk.forms().empty());
}

TEST_F(MainWindowTest, EscOnADriveButtonDoesNothing) {
  MainWindow w(s);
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
  c.keys(display);
  display.Then([&] {
    EXPECT_EQ(w.focused()->name(), "cmdDummy");
    EXPECT_EQ(display.Row(16, 20, 24), "Drive A: cleaned " + std::to_string(c.count_a) + " Times");
  });
  display.Key(key::kEscape);
  EXPECT_TRUE(Run(w));
  EXPECT_TRUE(w.exited());
}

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
  bool log_error = false, help_viewer = false;
  display.Key(key::F(2)).Then([&] { log_error = Screen().find("LOG View Error Window") != std::string::npos; });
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
