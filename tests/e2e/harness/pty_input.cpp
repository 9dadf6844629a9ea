// Input to the program: bytes, keys as xterm sends them, and SGR mouse reports.
#include "e2e/harness/pty_harness.h"

#include <vterm.h>

#include <string>
#include <string_view>

namespace hs::e2e {

// Returns once the bytes are written or the terminal is gone. While the program is not reading,
// WriteAll pumps its output, so the screen and log can change during a send.
void PtyHarness::Send(std::string_view bytes) { WriteAll(bytes.data(), bytes.size()); }

void PtyHarness::Press(Key k, int mods) {
  if (mods == 0) {
    // The plain keys as xterm sends them in every mode.
    static constexpr std::string_view kFixed[] = {
        "\x1b", "\r", "\t", "\x1b[Z", "\x7f",
    };
    // Both tables are indexed by position in Key, so reordering its enumerators means reordering
    // these: kF5 is 4 past kF1 and picks "\x1b[15~".
    static constexpr std::string_view kFunction[] = {
        "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~",
        "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
    };
    if (k <= Key::kBackspace) return Send(kFixed[static_cast<int>(k)]);
    if (k >= Key::kF1) return Send(kFunction[static_cast<int>(k) - static_cast<int>(Key::kF1)]);
  }
  // Cursor keys depend on the cursor-key mode the program set; the emulator knows it.
  VTermKey vk = VTERM_KEY_NONE;
  switch (k) {
    case Key::kEsc: vk = VTERM_KEY_ESCAPE; break;
    case Key::kEnter: vk = VTERM_KEY_ENTER; break;
    case Key::kTab: vk = VTERM_KEY_TAB; break;
    // Reached only with modifiers, since the plain key was sent above; the emulator knows back-tab
    // as Tab with Shift.
    case Key::kBackTab: vk = VTERM_KEY_TAB; mods |= mod::kShift; break;
    case Key::kBackspace: vk = VTERM_KEY_BACKSPACE; break;
    case Key::kUp: vk = VTERM_KEY_UP; break;
    case Key::kDown: vk = VTERM_KEY_DOWN; break;
    case Key::kLeft: vk = VTERM_KEY_LEFT; break;
    case Key::kRight: vk = VTERM_KEY_RIGHT; break;
    case Key::kHome: vk = VTERM_KEY_HOME; break;
    case Key::kEnd: vk = VTERM_KEY_END; break;
    case Key::kPageUp: vk = VTERM_KEY_PAGEUP; break;
    case Key::kPageDown: vk = VTERM_KEY_PAGEDOWN; break;
    case Key::kInsert: vk = VTERM_KEY_INS; break;
    case Key::kDelete: vk = VTERM_KEY_DEL; break;
    default:
      vk = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(k) - static_cast<int>(Key::kF1)));
      break;
  }
  // The mod bits have the same values as VTermModifier's, so the cast is enough. The emulator
  // hands the encoded key to VtermHooks::Output, which writes it to the program.
  vterm_keyboard_key(vt_, vk, static_cast<VTermModifier>(mods));
}

void PtyHarness::Alt(char letter) {
  // No terminating null, hence the explicit length below.
  const char s[2] = {'\x1b', letter};
  Send(std::string_view(s, 2));
}

void PtyHarness::Ctrl(char letter) {
  // Keeps the low five bits, so either case gives the same code: 'c' (0x63) and 'C' (0x43) both
  // become 0x03.
  const char c = static_cast<char>(letter & 0x1f);
  Send(std::string_view(&c, 1));
}

namespace {
// SGR button field: button number plus 4 shift, 8 alt, 16 ctrl.
int MouseCode(int button, int mods) {
  // Right button with Ctrl: 2 + 16 = 18.
  int code = button;
  if (mods & mod::kShift) code += 4;
  if (mods & mod::kAlt) code += 8;
  if (mods & mod::kCtrl) code += 16;
  return code;
}
// The column goes before the row: a left press at row 4, col 9 is "\x1b[<0;10;5M", its release the
// same with a final "m".
std::string SgrMouse(int code, int row, int col, bool press) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
         (press ? "M" : "m");
}
}  // namespace

void PtyHarness::MouseDown(int row, int col, Mouse b, int mods) {
  Send(SgrMouse(MouseCode(static_cast<int>(b), mods), row, col, true));
}

void PtyHarness::MouseUp(int row, int col, Mouse b, int mods) {
  Send(SgrMouse(MouseCode(static_cast<int>(b), mods), row, col, false));
}

// A wheel step is a press alone, with no release to follow.
void PtyHarness::Wheel(int row, int col, bool down) { Send(SgrMouse(down ? 65 : 64, row, col, true)); }

}  // namespace hs::e2e
