// Ending the program and reaching commands from the main window; the focus after each run.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "main_window_fixture.h"

namespace hs {
namespace {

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
