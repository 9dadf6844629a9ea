// Keyboard and mouse: focus and tab order, access keys, shortcuts and menus, key handlers, and
// the interrupt and end of input that unwind every loop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/picture.h"
#include "toolkit_fixture.h"

namespace hs {
namespace {

TEST_F(ToolkitTest, TabOrderAndFocusLeavingADisabledControl) {
  Form f(tk, kDemo);
  Wire(f);
  std::vector<std::string> seen;
  auto note = [&] { seen.push_back(f.focused()->name() + std::to_string(f.focused()->index())); };
  display.Then(note).Key(key::kTab).Then(note).Key(key::kTab).Then(note).Key(key::kTab, shift::kShift).Then(note);
  display.Then([&] { f.Ctl("cmdGo", 0).SetEnabled(false); }).Then(note);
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
    shot = support::Picture(display.grid(), 5, 14, 3, 26);
    const support::Ink table[] = {
        {"focused caption", 6, 20, tk.Scheme(scheme::kFocusText), tk.Scheme(scheme::kFocusBack)},
        {"focused access letter", 6, 19, tk.Scheme(scheme::kFocusAccess), tk.Scheme(scheme::kFocusBack)},
        {"the other button", 6, 32, 0, 7},
    };
    inks = support::WrongInks(display.grid(), table);
  });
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
  display.Alt('s').Key(key::F(2));
  // Alt+F opens File; the hidden item is skipped; Down then Enter picks Quit.
  display.Alt('f').Then([&] {
    EXPECT_EQ(display.Row(5, 12, 11).substr(0, 6), " Open ");
    EXPECT_NE(display.Row(5, 11, 16).find("F2"), std::string::npos);
    EXPECT_NE(display.Row(6, 11, 16).find("Quit"), std::string::npos);
  });
  display.Key(key::kEscape).Then([&] { EXPECT_EQ(display.Row(4, 14, 7), " Group "); });
  display.Alt('h').Key(key::kLeft).Key(key::kDown).Key(key::kEnter);
  f.ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"click cmdGo1", "click MnuOpen", "quit"}));
  EXPECT_EQ(f.focused()->name(), "cmdGo");
}

// Meta sent as the eighth bit: Meta+s is U+00F3, which CP437 holds (0xA2), Meta+f U+00E6 (0x91),
// Meta+g U+00E7 (0x87); Meta+c U+00E3 is no CP437 letter.
InputEvent Meta(char letter, std::uint8_t cp437) {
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
    t.SetText("");
  });
  // In the text box: the letter, whatever shortcut it could be; a letter CP437 lacks is dropped.
  display.Event(Meta('s', 0xA2)).Event(Meta('g', 0x87)).Event(Meta('c', 0)).Type("x");
  display.Key(key::kF10);
  f.ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"click cmdGo1", "quit"}));
  EXPECT_EQ(t.Text(), "\xA2\x87x");
}

TEST_F(ToolkitTest, MenusAndButtonsByMouse) {
  Form f(tk, kDemo);
  Wire(f);
  display.Click(6, 18);   // Go
  display.Click(3, 18);   // Help title
  display.Then([&] { EXPECT_NE(display.Row(5, 17, 10).find("About"), std::string::npos); });
  display.Click(5, 19);   // About item
  display.Event(InputEvent::Mouse(6, 18, MouseButton::kLeft, true));
  display.Event(InputEvent::Mouse(15, 5, MouseButton::kLeft, false));  // released elsewhere: no click
  display.Click(3, 13).Click(6, 14);  // File, then Quit
  f.ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"click cmdGo0", "click MnuAbout", "quit"}));
}

TEST_F(ToolkitTest, KeyPressAndKeyDownHandlersCanChangeOrDiscardKeys) {
  Form f(tk, kDemo);
  Wire(f);
  Control& t = f.Ctl("txtName");
  t.on_key_press = [](Control&, int& ch) {
    if (ch == 'x') ch = 0;
    if (ch == 'a') ch = 'b';
  };
  t.on_key_down = [](Control&, int& code, int& sh) {
    if (sh == shift::kShift) code = 0;
  };
  display.Then([&] { f.SetFocus(t); t.SetSelStart(0); t.SetSelLength(7); });
  display.Type("xaz").Type("Q").Key(key::kF10);
  f.ShowModal();
  EXPECT_EQ(t.Text(), "bz");  // x discarded, a became b, shifted Q refused by key-down
}

TEST_F(ToolkitTest, InterruptAndEndOfInputUnwindEveryLoop) {
  Form f(tk, kDemo);
  InputEvent sig = InputEvent::Of(InputEvent::Type::kInterrupt);
  sig.signal = 15;
  display.Event(sig);
  try {
    f.ShowModal();
    FAIL() << "expected an interrupt";
  } catch (const Interrupted& i) {
    EXPECT_EQ(i.signal, 15);
  }
  EXPECT_FALSE(f.loaded() && tk.TopForm() != &f);
}

}  // namespace
}  // namespace hs
