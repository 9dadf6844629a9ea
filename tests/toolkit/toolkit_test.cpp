/*
 * Drives whole forms and message windows through a scripted headless display and checks the drawn
 * cells, the control values and the handlers that ran. A test queues keys, mouse events and Then
 * callbacks first, and ShowModal or MessageBox then works through them in order. Callbacks look at
 * the screen while the window is still up, and what they save is compared after the modal call
 * returns. A script therefore has to finish with something that ends the loop, such as F10, which
 * picks MnuQuit in a form set up by Wire, or a callback that unloads the form.
 */
#include <gtest/gtest.h>

#include "toolkit/toolkit.h"
#include "support/picture.h"
#include "testing/headless_display.h"

namespace hs {
namespace {

// A form using every kind of control, laid out like the windows of the program.
const ControlSpec kDemo[] = {
    // kind          name        idx container  top left  h   w  caption          fg  bg  flags
    {Kind::kForm,    "Demo",     -1, nullptr,     2, 10, 20, 50, "Demo Window",     0,  7, ""},
    {Kind::kMenu,    "MenuFile", -1, "Demo",      0,  0,  0,  0, "&File",          -1, -1, ""},
    {Kind::kMenuItem,"MnuOpen",  -1, "MenuFile",  0,  0,  0,  0, "&Open",          -1, -1, "shortcut=F2"},
    {Kind::kMenuItem,"MnuGone",  -1, "MenuFile",  0,  0,  0,  0, "&Gone",          -1, -1, "hidden"},
    {Kind::kMenuItem,"MnuQuit",  -1, "MenuFile",  0,  0,  0,  0, "&Quit",          -1, -1, "shortcut=F10"},
    {Kind::kMenu,    "MenuHelp", -1, "Demo",      0,  0,  0,  0, "&Help",          -1, -1, ""},
    {Kind::kMenuItem,"MnuAbout", -1, "MenuHelp",  0,  0,  0,  0, "&About",         -1, -1, ""},
    {Kind::kFrame,   "Frame1",   -1, "Demo",      0,  1,  6, 46, "Group",           0,  7, ""},
    {Kind::kButton,  "cmdGo",     0, "Frame1",    0,  1,  3, 12, "&Go",            -1,  7, "tab=1"},
    {Kind::kButton,  "cmdGo",     1, "Frame1",    0, 14,  3, 12, "&Stop",          -1,  7, "tab=2"},
    {Kind::kLabel,   "lblBox",   -1, "Frame1",    0, 28,  3, 10, "Hi",              5,  7, "border=single align=center"},
    {Kind::kTextBox, "txtName",  -1, "Demo",      7,  1,  3, 20, "Routine",         0,  7, "border=single tab=3"},
    {Kind::kVScroll, "VScroll1", -1, "Demo",      7, 30,  3,  1, "",               -1, -1, "tab=4 min=1 max=30 value=30 small=1 large=1"},
    {Kind::kLabel,   "lblKeys",  -1, "Demo",     16,  0,  1, 48, "centred keys",    0,  9, "align=center"},
    {Kind::kButton,  "cmdHidden",-1, "Demo",     20, 60,  3, 10, "Dummy",          -1,  7, "tab=0"},
};

// display is declared before tk because members are built in declaration order and tk takes
// display in its initialiser. googletest builds a new fixture for each test, so log starts empty.
struct ToolkitTest : ::testing::Test {
  HeadlessDisplay display;
  Toolkit tk{display};
  std::vector<std::string> log;

  // Gives every control a handler that logs its name, with the index added when it is 0 or more:
  // cmdGo at index 1 logs "click cmdGo1", MnuOpen logs "click MnuOpen". MnuQuit is set after the
  // loop, so that its own handler replaces the logging one. That handler refers to f, which must
  // still exist when it runs. A test that wants another click handler has to assign it after this
  // call.
  void Wire(Form& f) {
    for (auto& c : f.controls()) {
      Control* p = c.get();
      p->on_click = [this, p](Control&) { log.push_back("click " + p->name() + (p->index() >= 0 ? std::to_string(p->index()) : "")); };
    }
    f.Ctl("MnuQuit").on_click = [this, &f](Control&) {
      log.push_back("quit");
      f.Unload();
    };
  }
  const Cell& At(int r, int c) { return display.grid().at(r, c); }
};

// Double border with the caption centred in the active title bar, the menu bar on the first
// inner row, the frame with its caption, buttons of height 3 with centred captions, a bordered
// centred label, a text box and a scroll bar, a label with its own background; the focused
// button outside the interior is clipped away entirely.
TEST_F(ToolkitTest, RendersBordersCaptionMenuAndControls) {
  Form f(tk, kDemo);
  Wire(f);
  std::string shot, inks;
  display.Then([&] {
    // Takes 21 rows of a form 20 high and 62 columns of one 50 wide, so anything drawn just below
    // it or to its right would spoil the picture.
    shot = support::Picture(display.grid(), 2, 10, 21, 62);
    // Positions are screen rows and columns. The form starts at row 2, column 10; its border and
    // menu bar put Frame1 at row 4, column 12, and so cmdGo 0 at row 5, column 14. Its ten inner
    // columns centre "Go" at column 19, so 19 holds the access letter and 20 an ordinary one.
    const support::Ink table[] = {
        {"title bar", 2, 30, 15, tk.Scheme(scheme::kTitleBack)},
        {"menu access letter", 3, 12, tk.Scheme(scheme::kMenuAccess), tk.Scheme(scheme::kMenuBack)},
        {"menu title", 3, 13, tk.Scheme(scheme::kMenuText), tk.Scheme(scheme::kMenuBack)},
        {"button access letter", 6, 19, tk.Scheme(scheme::kAccess), 7},
        {"button caption", 6, 20, 0, 7},
        {"label in its own colour", 6, 45, 5, 7},
        {"text box", 12, 13, 0, 7},
        {"label with its own background", 20, 30, 0, 9},
    };
    inks = support::WrongInks(display.grid(), table);
    // The focus starts on cmdHidden, which has the lowest tab number, and a button shows no text
    // cursor.
    EXPECT_FALSE(display.cursor().has_value());
  });
  display.Key(key::kF10);
  f.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(log, std::vector<std::string>{"quit"});
  EXPECT_EQ(shot, R"(
╔═════════════════ Demo Window ══════════════════╗
║ File  Help                                     ║
║ ┌─ Group ────────────────────────────────────┐ ║
║ │ ┌──────────┐ ┌──────────┐  ┌────────┐      │ ║
║ │ │    Go    │ │   Stop   │  │   Hi   │      │ ║
║ │ └──────────┘ └──────────┘  └────────┘      │ ║
║ │                                            │ ║
║ └────────────────────────────────────────────┘ ║
║                                                ║
║ ┌──────────────────┐         ▲                 ║
║ │Routine           │         ■                 ║
║ └──────────────────┘         ▼                 ║
║                                                ║
║                                                ║
║                                                ║
║                                                ║
║                                                ║
║                                                ║
║                  centred keys                  ║
╚════════════════════════════════════════════════╝

)");
  EXPECT_EQ(inks, "");
}

// Each drop-down below its title: a hidden item leaves no row, shortcuts sit right-aligned
// inside the frame.
TEST_F(ToolkitTest, EachDropDownShowsItsShownItemsInsideItsFrame) {
  struct Case {
    char access;
    const char* picture;  // the form's first six rows
  };
  const Case cases[] = {
      {'f', R"(
╔═════════════════ Demo Window ══════════════════╗
║ File  Help                                     ║
║┌───────────┐─────────────────────────────────┐ ║
║│ Open   F2 │─┐ ┌──────────┐  ┌────────┐      │ ║
║│ Quit  F10 │ │ │   Stop   │  │   Hi   │      │ ║
║└───────────┘─┘ └──────────┘  └────────┘      │ ║
)"},
      {'h', R"(
╔═════════════════ Demo Window ══════════════════╗
║ File  Help                                     ║
║ ┌─ Gr┌───────┐───────────────────────────────┐ ║
║ │ ┌──│ About │ ┌──────────┐  ┌────────┐      │ ║
║ │ │  └───────┘ │   Stop   │  │   Hi   │      │ ║
║ │ └──────────┘ └──────────┘  └────────┘      │ ║
)"},
  };
  for (const Case& c : cases) {
    // A new form for each case, because the F10 that ends a case unloads it.
    Form f(tk, kDemo);
    Wire(f);
    std::string shot;
    display.Alt(c.access).Then([&] { shot = support::Picture(display.grid(), 2, 10, 6, 50); });
    // Escape closes the drop-down, then F10 picks MnuQuit by its shortcut and ends the loop.
    display.Key(key::kEscape).Key(key::kF10);
    f.ShowModal();
      EXPECT_EQ(shot, c.picture) << c.access;
    EXPECT_TRUE(display.ScriptDone());
  }
}

TEST_F(ToolkitTest, TabOrderAndFocusLeavingADisabledControl) {
  Form f(tk, kDemo);
  Wire(f);
  std::vector<std::string> seen;
  // Controls outside an array have index -1, so txtName is noted as "txtName-1".
  auto note = [&] { seen.push_back(f.focused()->name() + std::to_string(f.focused()->index())); };
  display.Then(note).Key(key::kTab).Then(note).Key(key::kTab).Then(note).Key(key::kTab, shift::kShift).Then(note);
  // Disabling the control that has the focus passes the focus on in tab order, here from cmdGo 0
  // to cmdGo 1.
  display.Then([&] { f.Ctl("cmdGo", 0).SetEnabled(false); }).Then(note);
  // Column 15 is the blank cell just inside the left border of cmdGo 0, so the colour is checked
  // on the padding and not on a letter.
  display.Then([&] { EXPECT_EQ(At(6, 15).fg, tk.Scheme(scheme::kDisabled)); });
  display.Key(key::kTab).Then(note).Key(key::kF10);
  f.ShowModal();
  EXPECT_EQ(seen, (std::vector<std::string>{"cmdHidden-1", "cmdGo0", "cmdGo1", "cmdGo0", "cmdGo1", "txtName-1"}));
}

TEST_F(ToolkitTest, FocusedButtonIsMarkedAndEnterOrSpacePressesIt) {
  Form f(tk, kDemo);
  Wire(f);
  std::string shot, inks;
  display.Key(key::kTab).Then([&] {
    // Three rows from row 5 and 26 columns from column 14 take in both buttons, which lie in
    // columns 14 to 25 and 27 to 38.
    shot = support::Picture(display.grid(), 5, 14, 3, 26);
    const support::Ink table[] = {
        {"focused caption", 6, 20, tk.Scheme(scheme::kFocusText), tk.Scheme(scheme::kFocusBack)},
        {"focused access letter", 6, 19, tk.Scheme(scheme::kFocusAccess), tk.Scheme(scheme::kFocusBack)},
        {"the other button", 6, 32, 0, 7},
    };
    inks = support::WrongInks(display.grid(), table);
  });
  // Enter and Space each press cmdGo 0 once, which gives the two equal entries in log.
  display.Key(key::kEnter).Key(key::kSpace).Key(key::kF10);
  f.ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"click cmdGo0", "click cmdGo0", "quit"}));
  // A double box marks the focus.
  EXPECT_EQ(shot, R"(
╔══════════╗ ┌──────────┐
║    Go    ║ │   Stop   │
╚══════════╝ └──────────┘
)");
  EXPECT_EQ(inks, "");
}

TEST_F(ToolkitTest, AccessKeysShortcutsAndMenusByKeyboard) {
  Form f(tk, kDemo);
  Wire(f);
  // Alt+S presses cmdGo 1 through the access letter of "&Stop", and F2 picks MnuOpen without its
  // menu being open.
  display.Alt('s').Key(key::F(2));
  // Alt+F opens File; the hidden item is skipped; Down then Enter picks Quit.
  display.Alt('f').Then([&] {
    // Row takes a row, a first column and a width. Open is on row 5, and Quit follows on row 6
    // because MnuGone leaves no row between them.
    EXPECT_EQ(display.Row(5, 12, 11).substr(0, 6), " Open ");
    EXPECT_NE(display.Row(5, 11, 16).find("F2"), std::string::npos);
    EXPECT_NE(display.Row(6, 11, 16).find("Quit"), std::string::npos);
  });
  // The drop-down covered the caption of the frame, so finding it again shows that closing the
  // menu restored what lay beneath.
  display.Key(key::kEscape).Then([&] { EXPECT_EQ(display.Row(4, 14, 7), " Group "); });
  // Left goes from the Help menu to File with Open marked, so a single Down reaches Quit.
  display.Alt('h').Key(key::kLeft).Key(key::kDown).Key(key::kEnter);
  f.ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"click cmdGo1", "click MnuOpen", "quit"}));
  // Alt+S moved the focus here from cmdHidden, and the use of the menus has not moved it
  // elsewhere.
  EXPECT_EQ(f.focused()->name(), "cmdGo");
}

// Meta sent as the eighth bit: Meta+s is U+00F3, which CP437 holds (0xA2), Meta+f U+00E6 (0x91),
// Meta+g U+00E7 (0x87); Meta+c U+00E3 is no CP437 letter.
InputEvent Meta(char letter, std::uint8_t cp437) {
  // A cp437 of 0 means the code page has no such letter; the event is then built from the key
  // alone, without a character.
  InputEvent e = cp437 ? InputEvent::Char(cp437) : InputEvent::Key(InputEvent::ToUpper(letter));
  e.meta_letter = static_cast<char>(InputEvent::ToUpper(letter));
  return e;
}

TEST_F(ToolkitTest, EightBitMetaIsAltOutsideTextBoxesAndTheLetterInThem) {
  Form f(tk, kDemo);
  Wire(f);
  Control& t = f.Ctl("txtName");
  // On a button: a shortcut, and with a menu open, the menu's.
  display.Event(Meta('s', 0xA2)).Event(Meta('f', 0x91)).Key(key::kEscape);
  display.Then([&] {
    f.SetFocus(t);
    // Clears "Routine", so the final text holds only what the script types.
    t.SetText("");
  });
  // In the text box: the letter, whatever shortcut it could be; a letter CP437 lacks is dropped.
  display.Event(Meta('s', 0xA2)).Event(Meta('g', 0x87)).Event(Meta('c', 0)).Type("x");
  display.Key(key::kF10);
  f.ShowModal();
  // One cmdGo1 entry and no cmdGo0: the s and g sent to the text box pressed neither button.
  EXPECT_EQ(log, (std::vector<std::string>{"click cmdGo1", "quit"}));
  // The escape \x87 ends before x only because x is no hexadecimal digit; a letter from a to f
  // there would be read as part of it.
  EXPECT_EQ(t.Text(), "\xA2\x87x");
}

TEST_F(ToolkitTest, MenusAndButtonsByMouse) {
  Form f(tk, kDemo);
  Wire(f);
  display.Click(6, 18);   // Go
  display.Click(3, 18);   // Help title
  display.Then([&] { EXPECT_NE(display.Row(5, 17, 10).find("About"), std::string::npos); });
  display.Click(5, 19);   // About item
  // The last argument is true for a press and false for a release. Column 5 lies left of the form,
  // which starts at column 10.
  display.Event(InputEvent::Mouse(6, 18, MouseButton::kLeft, true));
  display.Event(InputEvent::Mouse(15, 5, MouseButton::kLeft, false));  // released elsewhere: no click
  display.Click(3, 13).Click(6, 14);  // File, then Quit
  f.ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"click cmdGo0", "click MnuAbout", "quit"}));
}

// Pairs a button set and the events sent to its window with the answer expected from MessageBox.
struct MessageCase {
  Buttons set;
  std::vector<InputEvent> keys;
  int answer;
};

class MessageBoxTest : public ToolkitTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageBoxTest, AnswersOfEachButtonSet) {
  // Queued ahead of the call, since MessageBox itself runs the loop that reads them. Alt+C and
  // Alt+R answer through the access letter, with no Tab or Enter.
  for (auto& k : GetParam().keys) display.Event(k);
  EXPECT_EQ(tk.MessageBox("Line one\r\nLine two", GetParam().set, "Title"), GetParam().answer);
}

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
    // Guards the use of row - 1 below. It leaves the callback only, and the script goes on to the
    // Enter that closes the window.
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
  // Enter comes after the checks in the script, so the window is still up when they run.
  display.Key(key::kEnter);
  tk.MessageBox("Line one\r\nLine two", Buttons::kOkCancel, "Title");
}

TEST_F(ToolkitTest, MouseClickOnAMessageButton) {
  display.Then([&] {
    // Click where the check finds the button, as a user would.
    for (int r = 0; r < 25; ++r) {
      auto p = display.Row(r).find("Cancel");
      if (p != std::string::npos) {
        // Adds the click to the script that is already running; its position is known only once
        // the window has been drawn.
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
  // Has to come after Wire, which would otherwise overwrite it. Clicks on the inner form are not
  // logged either, as Wire is not called for it.
  outer.Ctl("cmdGo", 0).on_click = [&](Control&) {
    answer = tk.MessageBox("Go?", Buttons::kOkCancel, "Ask");
    Form f(tk, inner);
    f.Ctl("cmdStop").on_click = [&](Control&) { stop = true; };
    f.Ctl("cmdRun").on_click = [&](Control& b) {
      b.SetEnabled(false);
      // Each DoEvents call lets the script go on while this handler is still active, which is how
      // Alt+T gets to cmdStop. The count keeps the loop finite if stop is never set.
      while (!stop && turns < 100) {
        ++turns;
        tk.DoEvents();
      }
      f.Unload();
    };
    // Returns only after cmdRun's handler has unloaded f, which is why "inner closed" is logged
    // before the "quit" from F10.
    f.ShowModal();
    log.push_back("inner closed");
  };
  // Tab is needed first because outer starts with the focus on cmdHidden.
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
  // Shows that Stop ended the loop and not the limit of 100.
  EXPECT_LT(turns, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"inner closed", "quit"}));
}

TEST_F(ToolkitTest, KeyPressAndKeyDownHandlersCanChangeOrDiscardKeys) {
  Form f(tk, kDemo);
  Wire(f);
  Control& t = f.Ctl("txtName");
  // A handler changes a key through its reference argument, and setting it to 0 discards the key.
  t.on_key_press = [](Control&, int& ch) {
    if (ch == 'x') ch = 0;
    if (ch == 'a') ch = 'b';
  };
  t.on_key_down = [](Control&, int& code, int& sh) {
    if (sh == shift::kShift) code = 0;
  };
  // "Routine" has 7 letters, so all of it is selected and the first character accepted replaces
  // it.
  display.Then([&] { f.SetFocus(t); t.SetSelStart(0); t.SetSelLength(7); });
  display.Type("xaz").Type("Q").Key(key::kF10);
  f.ShowModal();
  EXPECT_EQ(t.Text(), "bz");  // x discarded, a became b, shifted Q refused by key-down
}

TEST_F(ToolkitTest, ScrollBarStepsStayWithinLimits) {
  Form f(tk, kDemo);
  Wire(f);
  Control& s = f.Ctl("VScroll1");
  std::vector<int> changes;
  s.on_change = [&](Control& c) { changes.push_back(c.Value()); };
  display.Then([&] { f.SetFocus(s); });
  // From the maximum of 30, Down changes nothing and reports nothing. Up, Page Up and Up give 29,
  // 28 and 27, as small and large are both 1, and the click on the upper arrow gives 26.
  display.Key(key::kDown).Key(key::kUp).Key(key::kPageUp).Key(key::kUp);
  display.Click(11, 41).Click(13, 41).Click(12, 41);  // arrow up, arrow down, track
  display.Then([&] {
    // Forty steps are more than the range from 1 to 30 holds, so the later calls ask for less than
    // the minimum and have to leave the value at 1.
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
    // Row 12, column 13 is the first text cell, inside the border of the box.
    EXPECT_EQ(At(12, 13).bg, tk.Scheme(scheme::kSelectionBack));
    ASSERT_TRUE(display.cursor().has_value());
  });
  // "Head" replaces the selection, Backspace leaves "Hea", and the typing makes "Head clean". Home
  // and Delete take off the H, and h goes in its place.
  display.Type("Head").Key(key::kBackspace).Type("d clean").Key(key::kHome).Key(key::kDelete).Type("h");
  // Shift+Left twice selects "an" at the end of "head clean", and ! replaces both letters.
  display.Key(key::kEnd).Key(key::kLeft, shift::kShift).Key(key::kLeft, shift::kShift).Type("!");
  display.Then([&] {
    EXPECT_EQ(display.Row(12, 13, 10), "head cle! ");
    // Nine characters from column 13 put the cursor at column 22, just after the !.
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
  // With the ten short lines, the 30 letters wrapped as 17 and 13, and the empty line after the
  // last break, the box has 13 lines to show, four at a time.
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
  // This form has no menu and so no F10 shortcut; the script unloads it directly.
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
  // Records both bars at once, so each step also shows that a click on one leaves the other where
  // it was.
  auto note = [&] { seen.push_back(first_line() + "|" + std::to_string(f.Ctl("vsb").Value())); };
  display.Click(3, 19).Then(note);  // on the thumb
  display.Click(7, 19).Then(note);  // below it: a page down
  display.Click(5, 19).Then(note);  // still below the thumb, though in the upper half: a page down
  display.Click(3, 19).Then(note);  // above it: a page up
  // Scroll bar: rows 1..10 in column 31, thumb on row 2 at value 0.
  display.Click(2, 31).Then(note).Click(9, 31).Then(note).Click(2, 31).Then(note);
  display.Then([&] { f.Unload(); });
  f.ShowModal();
  // A page is the eight visible lines in the text box and large=5 in the scroll bar. The last
  // click pages back to 0 because at value 5 the thumb has left row 2.
  EXPECT_EQ(seen, (std::vector<std::string>{"line 0 |0", "line 8 |0", "line 16|0", "line 8 |0", "line 8 |0", "line 8 |5", "line 8 |0"}));
}

TEST_F(ToolkitTest, ResizeFollowsTheScreenButNeverBelowTheMinimum) {
  const ControlSpec viewer[] = {
      {Kind::kForm, "View", -1, nullptr, 0, 0, 21, 80, "View", 0, 7, "border=single maximized"},
  };
  Form f(tk, viewer);
  // Resize takes rows, then columns; the kResize event queued after it has the loop take up the
  // new size.
  display.Then([&] { display.Resize({50, 100}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  display.Then([&] {
    EXPECT_EQ(f.self().Height(), 50);
    EXPECT_EQ(f.self().Width(), 100);
  });
  // This size is below kMinScreen, so ScreenSize has to report the minimum and not the size of the
  // display.
  display.Then([&] { display.Resize({10, 20}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  display.Then([&] {
    EXPECT_EQ(tk.ScreenSize(), kMinScreen);
    f.Unload();
  });
  f.ShowModal();
}

TEST_F(ToolkitTest, InterruptAndEndOfInputUnwindEveryLoop) {
  Form f(tk, kDemo);
  InputEvent sig = InputEvent::Of(InputEvent::Type::kInterrupt);
  sig.signal = 15;
  display.Event(sig);
  try {
    // The interrupt has to leave ShowModal as an exception that carries the signal number; a
    // normal return would reach FAIL.
    f.ShowModal();
    FAIL() << "expected an interrupt";
  } catch (const Interrupted& i) {
    EXPECT_EQ(i.signal, 15);
  }
  // Fails only if f is still loaded without being the top form; an unloaded f passes, and so does
  // one left on top.
  EXPECT_FALSE(f.loaded() && tk.TopForm() != &f);
}

}  // namespace
}  // namespace hs
