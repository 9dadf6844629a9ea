// The controls that hold a value: scroll bars and text boxes, single- and multi-line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace hs {
namespace {

TEST_F(ToolkitTest, ScrollBarStepsStayWithinLimits) {
  Form f(tk, kDemo);
  Wire(f);
  Control& s = f.Ctl("VScroll1");
  std::vector<int> changes;
  s.on_change = [&](Control& c) { changes.push_back(c.Value()); };
  display.Then([&] { f.SetFocus(s); });
  display.Key(key::kDown).Key(key::kUp).Key(key::kPageUp).Key(key::kUp);
  display.Click(11, 41).Click(13, 41).Click(12, 41);  // arrow up, arrow down, track
  display.Then([&] {
    for (int i = 0; i < 40; ++i) s.SetValue(s.Value() - 1);
  });
  display.Key(key::kUp).Key(key::kF10);
  f.ShowModal();
  EXPECT_EQ(s.Value(), 1);
  std::vector<int> head(changes.begin(), changes.begin() + 4);
  EXPECT_EQ(head, (std::vector<int>{29, 28, 27, 26}));
  EXPECT_EQ(changes.back(), 1);
}

TEST_F(ToolkitTest, TextBoxSelectionAndEditing) {
  Form f(tk, kDemo);
  Wire(f);
  Control& t = f.Ctl("txtName");
  display.Then([&] {
    f.SetFocus(t);
    t.SetSelStart(0);
    t.SetSelLength(static_cast<int>(t.Text().size()));
  });
  display.Then([&] {
    EXPECT_EQ(At(12, 13).bg, tk.Scheme(scheme::kSelectionBack));
    ASSERT_TRUE(display.cursor().has_value());
  });
  display.Type("Head").Key(key::kBackspace).Type("d clean").Key(key::kHome).Key(key::kDelete).Type("h");
  display.Key(key::kEnd).Key(key::kLeft, shift::kShift).Key(key::kLeft, shift::kShift).Type("!");
  display.Then([&] {
    EXPECT_EQ(display.Row(12, 13, 10), "head cle! ");
    EXPECT_EQ(display.cursor()->col, 13 + 9);
  });
  display.Key(key::kF10);
  f.ShowModal();
  EXPECT_EQ(t.Text(), "head cle!");
}

TEST_F(ToolkitTest, MultiLineTextBoxWrapsAndScrolls) {
  const ControlSpec viewer[] = {
      {Kind::kForm, "View", -1, nullptr, 0, 0, 21, 80, "View", 0, 7, "border=single maximized"},
      {Kind::kTextBox, "txt", -1, "View", 0, 0, 6, 20, "", 0, 7, "multiline scrollbar border=single locked tab=0"},
  };
  Form f(tk, viewer);
  Control& t = f.Ctl("txt");
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += std::string(30, 'w') + "\r\n";
  t.SetText(text);
  display.Then([&] {
    EXPECT_EQ(f.self().Height(), 25);  // maximized over the screen
    EXPECT_EQ(display.Row(2, 2, 6), "line 0");
  });
  display.Key(key::kDown).Then([&] { EXPECT_EQ(display.Row(2, 2, 6), "line 1"); });
  display.Key(key::kEnd).Then([&] {
    // Wrapped at 17 columns (20 minus border and scroll bar); the trailing empty line is last.
    EXPECT_EQ(display.Row(3, 2, 17), std::string(17, 'w'));
    EXPECT_EQ(display.Row(4, 2, 13), std::string(13, 'w'));
  });
  display.Key(key::kPageUp).Wheel(3, 5, false).Then([&] { EXPECT_EQ(display.Row(2, 2, 6), "line 2"); });
  display.Then([&] { f.Unload(); });
  f.ShowModal();
  EXPECT_EQ(t.Text(), text);  // a locked box is never edited
}

// Both kinds of scroll bar page towards a click on the track and leave a click on the thumb alone.
TEST_F(ToolkitTest, ClicksOnTheTrackPageTowardsThePointer) {
  const ControlSpec spec[] = {
      {Kind::kForm, "View", -1, nullptr, 0, 0, 25, 80, "View", 0, 7, "border=single"},
      {Kind::kTextBox, "txt", -1, "View", 0, 0, 10, 20, "", 0, 7, "multiline scrollbar locked border=single tab=0"},
      {Kind::kVScroll, "vsb", -1, "View", 0, 30, 10, 1, "", -1, -1, "tab=1 min=0 max=40 value=0 small=1 large=5"},
  };
  Form f(tk, spec);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  f.Ctl("txt").SetText(text);
  // Text box: inner rows 2..9 with its bar in column 19; the thumb starts on the first track row.
  auto first_line = [&] { return display.Row(2, 2, 7); };
  std::vector<std::string> seen;
  auto note = [&] { seen.push_back(first_line() + "|" + std::to_string(f.Ctl("vsb").Value())); };
  display.Click(3, 19).Then(note);  // on the thumb
  display.Click(7, 19).Then(note);  // below it: a page down
  display.Click(5, 19).Then(note);  // still below the thumb, though in the upper half: a page down
  display.Click(3, 19).Then(note);  // above it: a page up
  // Scroll bar: rows 1..10 in column 31, thumb on row 2 at value 0.
  display.Click(2, 31).Then(note).Click(9, 31).Then(note).Click(2, 31).Then(note);
  display.Then([&] { f.Unload(); });
  f.ShowModal();
  EXPECT_EQ(seen, (std::vector<std::string>{"line 0 |0", "line 8 |0", "line 16|0", "line 8 |0", "line 8 |0", "line 8 |5", "line 8 |0"}));
}

}  // namespace
}  // namespace hs
