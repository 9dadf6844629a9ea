// Keys never change the viewed text; the ones that close the viewer, and scrolling.
#include "viewing/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewing_fixture.h"
#include "testing/headless_display.h"

namespace hs::testing {
namespace {

// One sequence of events sent to a fresh viewer. For a case that closes it, scroll_top is not
// looked at.
struct KeyCase {
  const char* name;
  std::vector<InputEvent> events;
  bool closes;
  int scroll_top;  // where the view stands afterwards, when it stays open
};

InputEvent K(int code, int sh = 0) { return InputEvent::Key(code, sh); }
// Carries character 27 along with the key code, unlike the keys built by K, which leave it out.
InputEvent Esc() { return InputEvent::Key(key::kEscape, 0, 27); }
std::vector<InputEvent> Typed(const std::string& s) {
  std::vector<InputEvent> v;
  // The cast to an unsigned byte keeps characters above 127 from turning negative where char is
  // signed.
  for (char ch : s) v.push_back(InputEvent::Char(static_cast<std::uint8_t>(ch)));
  return v;
}

class ViewerKeyTest : public ViewingTest, public ::testing::WithParamInterface<KeyCase> {};

// The events are queued, followed by a check and Alt+X if the viewer should stay open, and
// ShowModal then plays them. A case that should close the viewer gets nothing after its events, so
// a viewer that stays open cannot be closed by a later key and pass by accident.
TEST_P(ViewerKeyTest, KeysNeverChangeTheText) {
  const KeyCase& c = GetParam();
  const std::string text = NumberedLines(60);
  Viewer v(s, Viewed("hdsweep.hlp", text));
  Control& txt = v.Ctl("txtViewer");
  for (const InputEvent& e : c.events) display.Event(e);
  // A viewer the keys close never reaches a check after them, so only one that stays open gets one.
  bool checked = false;
  // The flag proves that the check ran. Had the keys closed the viewer early, the expectations
  // inside would be skipped without a failure.
  if (!c.closes) {
    display.Then([&] {
      checked = true;
      EXPECT_EQ(txt.Text(), text);
      EXPECT_EQ(txt.SelLength(), 0);
      EXPECT_EQ(txt.ScrollTop(), c.scroll_top);
    });
    display.Alt('x');
  }
  // Leaving by Interrupted instead of returning means that the viewer was still open when the
  // script had no more keys for it.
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

// End puts the view at 44: 60 lines and the empty one after them make 61 rows, less the 17 that
// show. Shift with a movement key is ignored, but Shift with Ctrl still scrolls by one. Tab goes
// from the text box to Exit and then to Print, and Esc closes the viewer just from the text box,
// which the Shift+Tab case reaches again.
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

// Each movement is noted twice, as the control's scroll position and as the first row on the
// screen, so a position that changes without a redraw is caught too.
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
  // The flag true scrolls down and false up, three rows a time: from 0 to 3 and back.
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
