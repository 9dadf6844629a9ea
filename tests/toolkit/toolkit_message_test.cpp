// Message windows: the answers of each button set, what they show, and windows opened from
// inside a click handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit_fixture.h"

namespace hs {
namespace {

// One row of the table below: the buttons to show, the events queued before the window opens, and
// the answer MessageBox has to return.
struct MessageCase {
  Buttons set;
  std::vector<InputEvent> keys;
  int answer;
};

// WithParamInterface adds GetParam to the fixture, so each case runs with its own display and tk.
class MessageBoxTest : public ToolkitTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageBoxTest, AnswersOfEachButtonSet) {
  // The events go in first because MessageBox does not return until the window is answered. With
  // kOkCancel, Tab moves from OK to Cancel and Space presses it, hence kCancel.
  for (auto& k : GetParam().keys) display.Event(k);
  EXPECT_EQ(tk.MessageBox("Line one\r\nLine two", GetParam().set, "Title"), GetParam().answer);
}

// Escape answers kOk where OK is the only button, and kCancel in both sets that have a Cancel
// button.
INSTANTIATE_TEST_SUITE_P(
    Sets, MessageBoxTest,
    ::testing::Values(MessageCase{Buttons::kOk, {InputEvent::Key(key::kEnter, 0, 13)}, answer::kOk},
                      MessageCase{Buttons::kOk, {InputEvent::Key(key::kEscape, 0, 27)}, answer::kOk},
                      MessageCase{Buttons::kOkCancel, {InputEvent::Key(key::kEnter, 0, 13)}, answer::kOk},
                      MessageCase{Buttons::kOkCancel, {InputEvent::Key(key::kEscape, 0, 27)}, answer::kCancel},
                      MessageCase{Buttons::kOkCancel, {InputEvent::Key(key::kTab), InputEvent::Key(key::kSpace, 0, 32)}, answer::kCancel},
                      MessageCase{Buttons::kOkCancel, {InputEvent::Alt('c')}, answer::kCancel},
                      MessageCase{Buttons::kRetryCancel, {InputEvent::Key(key::kEnter, 0, 13)}, answer::kRetry},
                      MessageCase{Buttons::kRetryCancel, {InputEvent::Key(key::kEscape, 0, 27)}, answer::kCancel},
                      MessageCase{Buttons::kRetryCancel, {InputEvent::Alt('r')}, answer::kRetry}));

TEST_F(ToolkitTest, MessageWindowShowsLinesTitleAndButtonsOverTheForm) {
  display.Then([&] {
    int row = -1;
    for (int r = 0; r < 25; ++r)
      if (display.Row(r).find("Line two") != std::string::npos) row = r;
    // If no row held the text, row is still -1 and this stops before row - 1 is used. ASSERT_GE
    // leaves only the callback, so the queued Enter still closes the window.
    ASSERT_GE(row, 0);
    EXPECT_NE(display.Row(row - 1).find("Line one"), std::string::npos);
    bool title = false, ok = false, cancel = false;
    for (int r = 0; r < 25; ++r) {
      title |= display.Row(r).find(" Title ") != std::string::npos;
      ok |= display.Row(r).find("OK") != std::string::npos;
      cancel |= display.Row(r).find("Cancel") != std::string::npos;
    }
    EXPECT_TRUE(title && ok && cancel);
  });
  display.Key(key::kEnter);
  tk.MessageBox("Line one\r\nLine two", Buttons::kOkCancel, "Title");
}

TEST_F(ToolkitTest, MouseClickOnAMessageButton) {
  display.Then([&] {
    // Click where the check finds the button, as a user would.
    for (int r = 0; r < 25; ++r) {
      auto p = display.Row(r).find("Cancel");
      if (p != std::string::npos) {
        // Queued while the script runs, so it is taken after this callback. The + 1 aims at the
        // second letter of the caption.
        display.Click(r, static_cast<int>(p) + 1);
        return;
      }
    }
    ADD_FAILURE() << "no Cancel button drawn";
  });
  EXPECT_EQ(tk.MessageBox("Sure?", Buttons::kOkCancel, "Ask"), answer::kCancel);
}

TEST_F(ToolkitTest, NestedModalsAndAYieldInsideAClickHandler) {
  // A click shows a message window, then a modal form whose handler yields in a loop and unloads itself.
  const ControlSpec inner[] = {
      {Kind::kForm, "Inner", -1, nullptr, 3, 20, 8, 30, "Inner", 0, 7, ""},
      {Kind::kButton, "cmdRun", -1, "Inner", 1, 1, 3, 10, "&Run", -1, 7, "tab=0"},
      {Kind::kButton, "cmdStop", -1, "Inner", 1, 12, 3, 10, "S&top", -1, 7, "tab=1"},
  };
  Form outer(tk, kDemo);
  Wire(outer);
  int turns = 0;
  bool stop = false;
  int answer = 0;
  // Assigned after Wire, so it replaces the logging handler and log gets no "click cmdGo0" entry.
  outer.Ctl("cmdGo", 0).on_click = [&](Control&) {
    answer = tk.MessageBox("Go?", Buttons::kOkCancel, "Ask");
    Form f(tk, inner);
    f.Ctl("cmdStop").on_click = [&](Control&) { stop = true; };
    f.Ctl("cmdRun").on_click = [&](Control& b) {
      b.SetEnabled(false);
      // DoEvents lets the queued Alt+T reach cmdStop while this handler is still running. The
      // limit of 100 ends the loop if stop is never set, and the check on turns below tells the
      // two endings apart.
      while (!stop && turns < 100) {
        ++turns;
        tk.DoEvents();
      }
      f.Unload();
    };
    f.ShowModal();
    log.push_back("inner closed");
  };
  display.Key(key::kTab).Key(key::kEnter)  // Go
      .Key(key::kEnter)                    // OK in the message window
      .Key(key::kEnter)                    // Run
      .Then([&] { EXPECT_EQ(outer.focused()->name(), "cmdGo"); })
      .Alt('t')                            // Stop, taken during a yield
      .Idle()
      .Key(key::kF10);
  outer.ShowModal();
  EXPECT_EQ(answer, answer::kOk);
  EXPECT_TRUE(stop);
  EXPECT_LT(turns, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"inner closed", "quit"}));
}

}  // namespace
}  // namespace hs
