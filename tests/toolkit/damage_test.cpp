// A change repaints only the cells of the control that changed, and the result is the screen a
// whole composition gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/headless_display.h"
#include "toolkit/toolkit.h"

namespace hs {
namespace {

// A form with a frame holding a label, a button and a text box, and a label beside the frame.
const ControlSpec kRows[] = {
    {Kind::kForm, "Dlg", -1, nullptr, 2, 5, 14, 50, "Dialog", 0, 7, ""},
    {Kind::kFrame, "fra", -1, "Dlg", 1, 1, 9, 30, "Group", 0, 7, ""},
    {Kind::kLabel, "lblIn", -1, "fra", 1, 1, 1, 20, "inside", 0, 7, ""},
    {Kind::kButton, "cmdGo", -1, "fra", 3, 1, 3, 12, "&Go", 0, 7, "tab=1"},
    {Kind::kTextBox, "txtName", -1, "fra", 6, 1, 1, 20, "abc", 0, 7, "tab=0"},
    {Kind::kLabel, "lblOut", -1, "Dlg", 2, 33, 1, 12, "beside", 1, 7, ""},
};

// The damaged rows of the grid a display was last given.
std::vector<int> DamagedRows(const Grid& g) {
  std::vector<int> rows;
  for (int r = 0; r < g.rows(); ++r)
    if (auto [lo, hi] = g.DamagedSpan(r); lo < hi) rows.push_back(r);
  return rows;
}

// The form shown and composed, as every case finds it before its change.
struct Shown {
  HeadlessDisplay display;
  Toolkit tk{display};
  Form form{tk, kRows};
  Shown() {
    form.Show();
    tk.Repaint();
  }
};

// Composes the whole screen afresh: a partial update must have left the same cells and cursor.
void ExpectAWholeCompositionAgrees(HeadlessDisplay& display, Toolkit& tk, const char* what) {
  const Grid partial = display.grid();
  const std::optional<CursorPos> cursor = display.cursor();
  tk.Invalidate();
  tk.Repaint();
  EXPECT_EQ(partial, display.grid()) << what;
  auto where = [](std::optional<CursorPos> p) { return p ? p->row * 100 + p->col : -1; };
  EXPECT_EQ(where(cursor), where(display.cursor())) << what;
}

TEST(DamageTest, AChangeRepaintsOnlyItsControlAndMatchesAWholeComposition) {
  struct Case {
    const char* what;
    std::function<void(Form&)> change;
    std::vector<int> rows;  // screen rows the update may touch
  };
  const Case cases[] = {
      {"a label's caption", [](Form& f) { f.Ctl("lblOut").SetCaption("changed"); }, {5}},
      {"a label's colour", [](Form& f) { f.Ctl("lblIn").SetForeColor(4); }, {6}},
      {"a label moved down two rows", [](Form& f) { f.Ctl("lblOut").SetTop(4); }, {5, 7}},
      {"a label hidden", [](Form& f) { f.Ctl("lblIn").SetVisible(false); }, {6}},
      {"a frame's caption lengthened", [](Form& f) { f.Ctl("fra").SetCaption("A much longer group caption"); },
       {4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"a disabled frame dims what it holds", [](Form& f) { f.Ctl("fra").SetEnabled(false); },
       {4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"text typed into the box", [](Form& f) { f.Ctl("txtName").SetText("abcdef"); }, {11}},
  };
  for (const Case& c : cases) {
    Shown s;
    c.change(s.form);
    s.tk.Repaint();
    EXPECT_EQ(DamagedRows(s.display.grid()), c.rows) << c.what;
    ExpectAWholeCompositionAgrees(s.display, s.tk, c.what);
  }
}

TEST(DamageTest, ACaptionThatShrinksLeavesNothingBehind) {
  HeadlessDisplay display;
  Toolkit tk(display);
  Form f(tk, kRows);
  f.Show();
  f.Ctl("fra").SetCaption("A much longer group caption");
  tk.Repaint();
  f.Ctl("fra").SetCaption("G");
  tk.Repaint();
  EXPECT_EQ(display.Row(4, 7, 30), "\xDA\xC4 G " + std::string(24, '\xC4') + "\xBF");
}

TEST(DamageTest, NothingChangedComposesAndPresentsNothing) {
  Shown s;
  const int presents = s.display.presents;
  s.form.Ctl("lblOut").SetCaption("beside");  // the caption it has
  s.tk.Repaint();
  s.tk.DoEvents();
  EXPECT_EQ(s.display.presents, presents);
}

TEST(DamageTest, OnlyTheDamagedCellsOfTheScreenAreMarked) {
  Shown s;
  s.form.Ctl("lblOut").SetCaption("x");
  s.tk.Repaint();
  // The form's interior starts at column 6; the label sits 33 in, 12 wide.
  const auto [lo, hi] = s.display.grid().DamagedSpan(5);
  EXPECT_EQ(lo, 39);
  EXPECT_EQ(hi, 51);
}

TEST(DamageTest, ControlsFollowTheirContainersWhenTheseMove) {
  struct Case {
    const char* what;
    std::function<void(Form&)> change;
    int row, col;  // where the label in the frame shows afterwards
  };
  // Before: the form's interior starts at row 3, column 6; the frame's at row 5, column 8.
  const Case cases[] = {
      {"nothing moved", [](Form&) {}, 6, 9},
      {"the frame moved right", [](Form& f) { f.Ctl("fra").SetLeft(3); }, 6, 11},
      {"the frame moved down", [](Form& f) { f.Ctl("fra").SetTop(2); }, 7, 9},
      {"the form moved", [](Form& f) { f.self().Move(4, 10); }, 8, 14},
      {"the form and then the frame moved",
       [](Form& f) {
         f.self().Move(4, 10);
         f.Ctl("fra").SetLeft(2);
       },
       8, 15},
  };
  for (const Case& c : cases) {
    Shown s;
    c.change(s.form);
    s.tk.Repaint();
    EXPECT_EQ(s.display.Row(c.row, c.col, 6), "inside") << c.what;
  }
}

// A small window over the form: its text box has the focus.
const ControlSpec kOver[] = {
    {Kind::kForm, "Over", -1, nullptr, 4, 20, 6, 30, "Over", 0, 3, ""},
    {Kind::kLabel, "lblTop", -1, "Over", 0, 1, 1, 10, "top", 0, 3, ""},
    {Kind::kTextBox, "txtTop", -1, "Over", 2, 1, 1, 12, "typed", 0, 7, "tab=0"},
};

TEST(DamageTest, AWindowOverAnotherShowsWhatAWholeCompositionShows) {
  struct Case {
    const char* what;
    std::function<void(Form& under, Form& over)> change;
  };
  const Case cases[] = {
      {"a label of the window on top", [](Form&, Form& over) { over.Ctl("lblTop").SetCaption("changed"); }},
      {"a label of the form underneath, beside the window",
       [](Form& under, Form&) { under.Ctl("lblIn").SetCaption("underneath"); }},
      {"a label of the form underneath, covered by the window",
       [](Form& under, Form&) { under.Ctl("lblOut").SetCaption("hidden"); }},
      {"the window on top moved", [](Form&, Form& over) { over.self().Move(9, 30); }},
      {"the text box typed into", [](Form&, Form& over) { over.Ctl("txtTop").SetText("typed more"); }},
  };
  for (const Case& c : cases) {
    HeadlessDisplay display;
    Toolkit tk(display);
    Form under(tk, kRows);
    under.Show();
    Form over(tk, kOver);
    over.Show();
    tk.Repaint();
    c.change(under, over);
    tk.Repaint();
    ASSERT_TRUE(display.cursor().has_value()) << c.what;
    ExpectAWholeCompositionAgrees(display, tk, c.what);
  }
}

}  // namespace
}  // namespace hs
