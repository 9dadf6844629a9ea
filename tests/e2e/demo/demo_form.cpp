// A small form for the end-to-end harness test: a double border, a menu, a coloured label and a
// button that opens a message window. F10 (File > Exit) unloads the form and ends the program.
#include <array>

#include "platform/terminal/terminal_display.h"
#include "toolkit/toolkit.h"

namespace {

using hs::Kind;

constexpr std::array<hs::ControlSpec, 7> kLayout = {{
    {Kind::kForm, "frmDemo", -1, nullptr, 3, 10, 16, 60, "Harness Demo", 0, 7, "border=double"},
    {Kind::kMenu, "mnuFile", -1, "frmDemo", 0, 0, 0, 0, "&File", -1, -1, ""},
    {Kind::kMenuItem, "mnuSay", -1, "mnuFile", 0, 0, 0, 0, "&Say hello", -1, -1, ""},
    {Kind::kMenuItem, "mnuExit", -1, "mnuFile", 0, 0, 0, 0, "E&xit", -1, -1, "shortcut=F10"},
    {Kind::kLabel, "lblColour", -1, "frmDemo", 1, 2, 1, 20, "Yellow on blue", 14, 1, ""},
    {Kind::kLabel, "lblStatus", -1, "frmDemo", 3, 2, 1, 30, "Waiting", -1, -1, ""},
    {Kind::kButton, "cmdPress", -1, "frmDemo", 6, 20, 3, 16, "&Press me", -1, -1, "tab=0"},
}};

// The form `frmDemo`, its handlers its own members.
class Demo : public hs::Form {
 public:
  explicit Demo(hs::Toolkit& tk) : Form(tk, kLayout) {
    Ctl("mnuSay").on_click = [this](hs::Control&) { Ctl("lblStatus").SetCaption("Hello to you"); };
    Ctl("mnuExit").on_click = [this](hs::Control&) { Unload(); };
    Ctl("cmdPress").on_click = [this](hs::Control&) { Press(); };
    // Esc on the button shows at once, so a test can time how long a lone Esc takes to arrive.
    Ctl("cmdPress").on_key_down = [this](hs::Control&, int& code, int&) {
      if (code != hs::key::kEscape) return;
      Ctl("lblStatus").SetCaption("Escaped");
      code = 0;
    };
  }

 protected:
  void Load() override { SetFocus(Ctl("cmdPress")); }

 private:
  void Press() {
    if (toolkit().MessageBox("Hello", hs::Buttons::kOk, "Demo") == hs::answer::kOk) Ctl("lblStatus").SetCaption("Pressed");
  }
};

int RunDemo(hs::Display& display) {
  hs::Toolkit tk(display);
  Demo form(tk);
  form.Show();
  try {
    tk.Run();
  } catch (const hs::Interrupted& i) {
    return 128 + i.signal;
  }
  return 0;
}

}  // namespace

int main() {
  hs::TerminalDisplay display;
  return RunDemo(display);
}
