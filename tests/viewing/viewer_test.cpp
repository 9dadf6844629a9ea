#include "viewing/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "viewing_fixture.h"
#include "testing/headless_display.h"

namespace hs::testing {
namespace {

std::string NumberedLines(int n) {
  std::string s;
  char buf[16];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(buf, sizeof buf, "line %02d", i);
    s += std::string(buf) + "\r\n";
  }
  return s;
}

// ---- captions and layout ----

struct ModeCase {
  const char* file;
  const char* caption;
  const char* exit;
  const char* print;
};

class ViewerModeTest : public ViewingTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ViewerModeTest, CaptionsAndAFullScreenLayout) {
  const ModeCase& c = GetParam();
  Viewer v(s, Viewed(c.file, "text\r\n"));
  display.Then([&] {
    EXPECT_EQ(v.self().Caption(), c.caption);
    EXPECT_EQ(v.Ctl("cmdExit").Caption(), c.exit);
    EXPECT_EQ(v.Ctl("cmdPrint").Caption(), c.print);
    // Maximized with a single border: the whole 80 x 25 screen, interior 78 x 23.
    EXPECT_EQ(display.grid().at(0, 0).ch, 0xDA);
    EXPECT_EQ(display.grid().at(24, 79).ch, 0xD9);
    EXPECT_NE(display.Row(0).find(c.caption), std::string::npos);
    Control& txt = v.Ctl("txtViewer");
    EXPECT_EQ(txt.Top(), 0);
    EXPECT_EQ(txt.Left(), 0);
    EXPECT_EQ(txt.Width(), 78);
    EXPECT_EQ(txt.Height(), 19);
    EXPECT_EQ(v.focused(), &txt);
    EXPECT_EQ(display.Row(2, 2, 4), "text");
    EXPECT_NE(display.Row(21).find("Use UP and DOWN arrow keys to scroll"), std::string::npos);
    EXPECT_NE(display.Row(23).find(" Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print"),
              std::string::npos);
    EXPECT_EQ(display.grid().at(23, 2).bg, 1);
    EXPECT_EQ(display.grid().at(23, 2).fg, 15);
  });
  display.Alt('x');
  v.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewerModeTest,
                         ::testing::Values(ModeCase{"hdsweep.log", "Useage Log Viewer", "E&xit Log", "&Print Log"},
                                           ModeCase{"hdsweep.hlp", "Help Viewer", "E&xit Help", "&Print Help"},
                                           // Log mode needs the exact name.
                                           ModeCase{"HDSWEEP.LOG", "Help Viewer", "E&xit Help", "&Print Help"}));

TEST_F(ViewingTest, ViewerFillsALargerScreen) {
  support::HeadlessProgram large(0x41, {50, 132});
  HeadlessDisplay& big = large.display;
  Viewer v(large.s, Viewed("hdsweep.hlp", NumberedLines(3)));
  big.Then([&] {
    EXPECT_EQ(v.self().Width(), 132);
    EXPECT_EQ(v.self().Height(), 50);
    EXPECT_EQ(v.Ctl("txtViewer").Width(), 130);
    EXPECT_EQ(big.grid().at(49, 131).ch, 0xD9);
    EXPECT_EQ(big.grid().at(1, 130).ch, 0xBF);  // the text box spans the interior
  });
  big.Key(key::kEscape);
  v.ShowModal();
  EXPECT_TRUE(big.ScriptDone());
}

TEST_F(ViewingTest, ViewerFollowsTheTerminalWhenItIsResized) {
  HeadlessDisplay& d = display;
  Viewer v(s, Viewed("hdsweep.hlp", NumberedLines(3)));
  d.Then([&] { d.Resize({40, 120}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  d.Then([&] {
    EXPECT_EQ(v.Ctl("txtViewer").Width(), 118);
    EXPECT_EQ(d.grid().at(39, 119).ch, 0xD9);
    EXPECT_EQ(d.grid().at(1, 118).ch, 0xBF);
  });
  d.Key(key::kEscape);
  v.ShowModal();
  EXPECT_TRUE(d.ScriptDone());
}

// ---- the statistics block ----

struct BlockCase {
  int drives;
  int count_a, count_b;
  std::string block;
};

class StatisticsBlockTest : public ViewingTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(StatisticsBlockTest, FollowsTheLogExactly) {
  const BlockCase& c = GetParam();
  drive_count = c.drives;
  stats = {"March 5, 1995", static_cast<std::int16_t>(c.count_a), static_cast<std::int16_t>(c.count_b)};
  clock.today = Date{1995, 12, 25};  // the day the window loads, not the last run
  Viewer v(s, Viewed("hdsweep.log", "log line\r\n"));
  std::string text, again;
  display.Then([&] { text = v.Ctl("txtViewer").Text(); }).Key(key::kEscape);
  display.Then([&] { again = v.Ctl("txtViewer").Text(); }).Key(key::kEscape);
  v.ShowModal();
  v.ShowModal();
  EXPECT_EQ(text, "log line\r\n" + c.block);
  EXPECT_EQ(again, text) << "loading again adds no second block: the viewer keeps the text it was given";
}

const std::string kHead = std::string(74, '_') + "\r\n\r\nStatistics:\r\n    Current  Date: December 25, 1995\r\n"
                                                  "    Date Last Run: March 5, 1995\r\n";

INSTANTIATE_TEST_SUITE_P(
    Drives, StatisticsBlockTest,
    ::testing::Values(BlockCase{1, 3, 9, kHead + "    Drive A: cleaned 3 Times\r\n"},
                      BlockCase{2, 0, 12, kHead + "    Drive A: cleaned 0 Times\r\n    Drive B: cleaned 12 Times"},
                      BlockCase{2, -5, 32767, kHead + "    Drive A: cleaned -5 Times\r\n    Drive B: cleaned 32767 Times"}));

// ---- key rules ----

struct KeyCase {
  const char* name;
  std::vector<InputEvent> events;
  bool closes;
  int scroll_top;  // where the view stands afterwards, when it stays open
};

InputEvent K(int code, int sh = 0) { return InputEvent::Key(code, sh); }
InputEvent Esc() { return InputEvent::Key(key::kEscape, 0, 27); }
std::vector<InputEvent> Typed(const std::string& s) {
  std::vector<InputEvent> v;
  for (char ch : s) v.push_back(InputEvent::Char(static_cast<std::uint8_t>(ch)));
  return v;
}

class ViewerKeyTest : public ViewingTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ViewerKeyTest, KeysNeverChangeTheText) {
  const KeyCase& c = GetParam();
  const std::string text = NumberedLines(60);
  Viewer v(s, Viewed("hdsweep.hlp", text));
  Control& txt = v.Ctl("txtViewer");
  for (const InputEvent& e : c.events) display.Event(e);
  // A viewer the keys close never reaches a check after them, so only one that stays open gets one.
  bool checked = false;
  if (!c.closes) {
    display.Then([&] {
      checked = true;
      EXPECT_EQ(txt.Text(), text);
      EXPECT_EQ(txt.SelLength(), 0);
      EXPECT_EQ(txt.ScrollTop(), c.scroll_top);
    });
    display.Alt('x');
  }
  try {
    v.ShowModal();
  } catch (const Interrupted&) {
    ADD_FAILURE() << "should have closed";
  }
  EXPECT_FALSE(v.loaded());
  if (!c.closes) {
    EXPECT_TRUE(checked) << "should have stayed open";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ViewerKeyTest,
    ::testing::Values(
        KeyCase{"Letters", Typed("abcXYZ"), false, 0},
        KeyCase{"Digits", Typed("0129"), false, 0},
        KeyCase{"BackspaceEnterDelete", {K(key::kEnd), InputEvent::Char(8), InputEvent::Char(13), K(key::kDelete)}, false, 44},
        KeyCase{"ShiftArrowsSelectNothing", {K(key::kDown, shift::kShift), K(key::kRight, shift::kShift)}, false, 0},
        KeyCase{"ShiftPageDownAndEndIgnored", {K(key::kPageDown, shift::kShift), K(key::kEnd, shift::kShift)}, false, 0},
        KeyCase{"ShiftInsPastesNothing", {K(key::kInsert, shift::kShift)}, false, 0},
        KeyCase{"CtrlDownStillScrolls", {K(key::kDown, shift::kCtrl)}, false, 1},
        KeyCase{"AltDownStillScrolls", {K(key::kDown, shift::kAlt)}, false, 1},
        KeyCase{"CtrlShiftDownStillScrolls", {K(key::kDown, shift::kCtrl | shift::kShift)}, false, 1},
        KeyCase{"CtrlAndAltLettersChangeNothing", {K('V', shift::kCtrl), K('Q', shift::kAlt), K('H', shift::kCtrl)}, false, 0},
        KeyCase{"EscInTheTextBoxCloses", {Esc()}, true, 0},
        KeyCase{"EscOnExitDoesNothing", {K(key::kTab), Esc()}, false, 0},
        KeyCase{"EscOnPrintDoesNothing", {K(key::kTab), K(key::kTab), Esc()}, false, 0},
        KeyCase{"EscBackOnTheTextBoxCloses", {K(key::kTab), K(key::kTab, shift::kShift), Esc()}, true, 0},
        KeyCase{"AltXCloses", {InputEvent::Alt('x')}, true, 0},
        KeyCase{"ClickOnExitCloses",
                {InputEvent::Mouse(21, 8, MouseButton::kLeft, true), InputEvent::Mouse(21, 8, MouseButton::kLeft, false)},
                true, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST_F(ViewingTest, ScrollsWithKeysScrollBarAndWheel) {
  Viewer v(s, Viewed("hdsweep.hlp", NumberedLines(60)));
  Control& txt = v.Ctl("txtViewer");
  std::vector<int> tops;
  std::vector<std::string> first_rows;
  auto note = [&] {
    tops.push_back(txt.ScrollTop());
    first_rows.push_back(display.Row(2, 2, 7));
  };
  display.Key(key::kDown).Key(key::kDown).Then(note);
  display.Key(key::kPageDown).Then(note);
  display.Key(key::kEnd).Then(note);
  display.Key(key::kUp).Then(note);
  display.Key(key::kHome).Then(note);
  display.Wheel(10, 30, true).Then(note);
  display.Wheel(10, 30, false).Then(note);
  display.Click(18, 77).Then(note);  // the scroll bar's down arrow, at the foot of its column
  display.Key(key::kEscape);
  v.ShowModal();
  // 17 rows show at a time; the last page ends with the empty line after the final line end.
  EXPECT_EQ(tops, (std::vector<int>{2, 19, 44, 43, 0, 3, 0, 1}));
  EXPECT_EQ(first_rows, (std::vector<std::string>{"line 03", "line 20", "line 45", "line 44", "line 01", "line 04",
                                                  "line 01", "line 02"}));
}

}  // namespace
}  // namespace hs::testing
