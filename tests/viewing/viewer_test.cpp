/*
 * Runs the viewer window on a headless display and checks its captions, layout, statistics block,
 * key handling and scrolling. A test builds a Viewer from a file name and a text, queues keys and
 * check steps on the display, and only then calls ShowModal, which works through the queue until
 * the window closes. What the steps observe comes back through locals captured by reference. A
 * script has to end in something that closes the window, or ShowModal ends in Interrupted.
 * Parameterized cases supply the file names, statistics, keys and expected results.
 */
#include "viewing/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/picture.h"
#include "viewing_fixture.h"
#include "testing/headless_display.h"

namespace hs::testing {
namespace {

// Gives n numbered lines, each ended CR LF, and an empty string for zero. The two-digit padding
// keeps lines up to 99 at seven characters, the width the scrolling test reads back from the
// screen.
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

// The whole 80 x 25 screen: maximized with a single border, the text box over the interior's
// width with the focus, the buttons and the hints anchored to the bottom.
const char* const kLogViewer = R"(
┌───────────────────────────── Useage Log Viewer ──────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────┐│
││text                                                                       ▲││
││__________________________________________________________________________ ■││
││                                                                           ░││
││Statistics:                                                                ░││
││    Current  Date: July 5, 1995                                            ░││
││    Date Last Run: June 30, 1995                                           ░││
││    Drive A: cleaned 0 Times                                               ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ▼││
│└────────────────────────────────────────────────────────────────────────────┘│
│ ┌────────────────┐                                        ┌────────────────┐ │
│ │    Exit Log    │  Use UP and DOWN arrow keys to scroll  │   Print Log    │ │
│ └────────────────┘                                        └────────────────┘ │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print    │
└──────────────────────────────────────────────────────────────────────────────┘
)";

// Help mode shares the frame, the hints and the button positions with log mode; only the captions
// and the statistics block differ. The line break that opens the literal is part of the expected
// picture.
const char* const kHelpViewer = R"(
┌──────────────────────────────── Help Viewer ─────────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────┐│
││text                                                                       ▲││
││                                                                           ■││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ▼││
│└────────────────────────────────────────────────────────────────────────────┘│
│ ┌────────────────┐                                        ┌────────────────┐ │
│ │   Exit Help    │  Use UP and DOWN arrow keys to scroll  │   Print Help   │ │
│ └────────────────┘                                        └────────────────┘ │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print    │
└──────────────────────────────────────────────────────────────────────────────┘
)";

struct ModeCase {
  const char* file;
  const char* picture;
};

class ViewerModeTest : public ViewingTest, public ::testing::WithParamInterface<ModeCase> {};

// The file name is the only input that varies. The picture, the focus and the colours are read by
// a queued step while the window is open, then Alt+X closes it and ShowModal returns.
TEST_P(ViewerModeTest, CaptionsAndAFullScreenLayout) {
  const ModeCase& c = GetParam();
  Viewer v(s, Viewed(c.file, "text\r\n"));
  std::string shot, inks;
  display.Then([&] {
    shot = support::Picture(display.grid(), 0, 0, 25, 80);
    EXPECT_EQ(v.focused(), &v.Ctl("txtViewer"));
    // Label, row, column and two colour numbers for one sample each of the text box, the scroll
    // hint and the key line. Row 23, column 2 is a blank before the words, so the colour of the
    // line's margin is checked too.
    const support::Ink table[] = {
        {"text", 2, 2, 0, 7},
        {"scroll hint", 21, 30, 15, 3},
        {"key line", 23, 2, 15, 1},
    };
    inks = support::WrongInks(display.grid(), table);
  });
  display.Alt('x');
  v.ShowModal();
  // An unread script would leave inks empty, which looks like success, so the script has to be
  // proved finished.
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(shot, c.picture);
  EXPECT_EQ(inks, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewerModeTest,
                         ::testing::Values(ModeCase{"hdsweep.log", kLogViewer}, ModeCase{"hdsweep.hlp", kHelpViewer},
                                           // Log mode needs the exact name.
                                           ModeCase{"HDSWEEP.LOG", kHelpViewer}));

// On another screen size the window fills it: its first three and last five rows.
std::string Edges(const HeadlessDisplay& d, Size screen) {
  // The two pictures are joined with an empty line between them, since each starts and ends with a
  // line break. On 40 rows the second one starts at row 35 and runs from the top of the buttons to
  // the bottom border.
  return support::Picture(d.grid(), 0, 0, 3, screen.cols) + support::Picture(d.grid(), screen.rows - 5, 0, 5, screen.cols);
}

TEST_F(ViewingTest, ViewerFillsALargerScreen) {
  // This program has its own display, so both the viewer and the script have to use it. In the
  // expected picture the frame widens, but the buttons stay in columns 2 to 19 and 60 to 77.
  support::HeadlessProgram large(0x41, {50, 132});
  HeadlessDisplay& big = large.display;
  Viewer v(large.s, Viewed("hdsweep.hlp", NumberedLines(3)));
  std::string shot;
  big.Then([&] { shot = Edges(big, {50, 132}); });
  big.Key(key::kEscape);
  v.ShowModal();
  EXPECT_TRUE(big.ScriptDone());
  EXPECT_EQ(shot, R"(
┌────────────────────────────────────────────────────────── Help Viewer ───────────────────────────────────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐│
││line 01                                                                                                                        ▲││

│ ┌────────────────┐                                        ┌────────────────┐                                                     │
│ │   Exit Help    │  Use UP and DOWN arrow keys to scroll  │   Print Help   │                                                     │
│ └────────────────┘                                        └────────────────┘                                                     │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print                                                        │
└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘
)");
}

TEST_F(ViewingTest, ViewerFollowsTheTerminalWhenItIsResized) {
  HeadlessDisplay& d = display;
  Viewer v(s, Viewed("hdsweep.hlp", NumberedLines(3)));
  std::string shot;
  // The order matters: the display has its new size before the event tells the viewer about it.
  d.Then([&] { d.Resize({40, 120}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  // Queued behind the resize event, so that the picture shows the layout the viewer made in answer
  // to it.
  d.Then([&] { shot = Edges(d, {40, 120}); });
  d.Key(key::kEscape);
  v.ShowModal();
  EXPECT_TRUE(d.ScriptDone());
  EXPECT_EQ(shot, R"(
┌──────────────────────────────────────────────────── Help Viewer ─────────────────────────────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐│
││line 01                                                                                                            ▲││

│ ┌────────────────┐                                        ┌────────────────┐                                         │
│ │   Exit Help    │  Use UP and DOWN arrow keys to scroll  │   Print Help   │                                         │
│ └────────────────┘                                        └────────────────┘                                         │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print                                            │
└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘
)");
}

// ---- the statistics block ----

struct BlockCase {
  int drives;
  // Held as int and narrowed to 16 bits in the test, so a case has to stay within -32768 to 32767.
  int count_a, count_b;
  std::string block;
};

class StatisticsBlockTest : public ViewingTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(StatisticsBlockTest, FollowsTheLogExactly) {
  const BlockCase& c = GetParam();
  // The drive count and statistics have to be in place before Viewed reads them from the fixture.
  drive_count = c.drives;
  stats = {"March 5, 1995", static_cast<std::int16_t>(c.count_a), static_cast<std::int16_t>(c.count_b)};
  clock.today = Date{1995, 12, 25};  // the day the window loads, not the last run
  Viewer v(s, Viewed("hdsweep.log", "log line\r\n"));
  std::string text, again;
  // Each ShowModal call uses up one step and one Escape, so the second text is read from a window
  // that has been closed and loaded again.
  display.Then([&] { text = v.Ctl("txtViewer").Text(); }).Key(key::kEscape);
  display.Then([&] { again = v.Ctl("txtViewer").Text(); }).Key(key::kEscape);
  v.ShowModal();
  v.ShowModal();
  EXPECT_EQ(text, "log line\r\n" + c.block);
  EXPECT_EQ(again, text) << "loading again adds no second block: the viewer keeps the text it was given";
}

const std::string kHead = std::string(74, '_') + "\r\n\r\nStatistics:\r\n    Current  Date: December 25, 1995\r\n"
                                                  "    Date Last Run: March 5, 1995\r\n";

// The one-drive case has count 9 for drive B, which must not appear. The two-drive blocks end
// without a line end after Drive B, while the one-drive block keeps the one after Drive A.
INSTANTIATE_TEST_SUITE_P(
    Drives, StatisticsBlockTest,
    ::testing::Values(BlockCase{1, 3, 9, kHead + "    Drive A: cleaned 3 Times\r\n"},
                      BlockCase{2, 0, 12, kHead + "    Drive A: cleaned 0 Times\r\n    Drive B: cleaned 12 Times"},
                      BlockCase{2, -5, 32767, kHead + "    Drive A: cleaned -5 Times\r\n    Drive B: cleaned 32767 Times"}));

// ---- key rules ----

struct KeyCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::vector<InputEvent> events;
  // Decides what the test asks for: ShowModal returning on these events alone, or a check step
  // that is reached after them.
  bool closes;
  int scroll_top;  // where the view stands afterwards, when it stays open
};

InputEvent K(int code, int sh = 0) { return InputEvent::Key(code, sh); }
// 27 is the ASCII code of Escape, passed along with the key code.
InputEvent Esc() { return InputEvent::Key(key::kEscape, 0, 27); }
// Makes one character event per byte; the cast keeps codes above 127 from turning negative where
// char is signed.
std::vector<InputEvent> Typed(const std::string& s) {
  std::vector<InputEvent> v;
  for (char ch : s) v.push_back(InputEvent::Char(static_cast<std::uint8_t>(ch)));
  return v;
}

class ViewerKeyTest : public ViewingTest, public ::testing::WithParamInterface<KeyCase> {};

// A case that should close has nothing queued after its events, so if the window stays open the
// script runs out and ShowModal throws Interrupted. A case that should stay open gets a check step
// and then Alt+X; if the window closes too early, that step is not reached and checked stays
// false.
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
  // Asked on both paths: the window has to be unloaded whether a key closed it or Interrupted
  // ended the call.
  EXPECT_FALSE(v.loaded());
  if (!c.closes) {
    EXPECT_TRUE(checked) << "should have stayed open";
  }
}

// After End the view stands at 44: 60 lines and the empty one after the last line end make 61,
// less the 17 rows shown. Shift+Down leaves it at 0, while Ctrl, Alt or Ctrl+Shift with Down moves
// it to 1. Tab leads from the text box to Exit and then Print, and Escape closes from the text box
// but not from the buttons. The click is a press and a release at row 21, column 8, inside the
// Exit button. Closing cases carry a scroll_top of 0 that is not checked.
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

// Notes the control's scroll position and the first line drawn after each action, so a view that
// moves without being redrawn is caught.
TEST_F(ViewingTest, ScrollsWithKeysScrollBarAndWheel) {
  Viewer v(s, Viewed("hdsweep.hlp", NumberedLines(60)));
  Control& txt = v.Ctl("txtViewer");
  std::vector<int> tops;
  std::vector<std::string> first_rows;
  // Row 2, column 2 is where the text box draws its first line. The closure refers to the two
  // vectors, so every use adds to the same lists in script order.
  auto note = [&] {
    tops.push_back(txt.ScrollTop());
    first_rows.push_back(display.Row(2, 2, 7));
  };
  display.Key(key::kDown).Key(key::kDown).Then(note);
  // A page is the full 17 rows, which takes the view from 2 to 19.
  display.Key(key::kPageDown).Then(note);
  display.Key(key::kEnd).Then(note);
  display.Key(key::kUp).Then(note);
  display.Key(key::kHome).Then(note);
  // The wheel moves three lines at a time: true goes down from 0 to 3, and false goes back to 0.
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
