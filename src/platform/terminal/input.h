#pragma once
// Input as the toolkit sees it: keys with shift state, typed CP437 characters, mouse and resize.
#include <cstdint>
#include <string>

namespace hs {

// Key codes for key-down handlers. Letters and digits use their upper-case ASCII codes.
namespace key {
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kSpace = 32;
constexpr int kPageUp = 33;
constexpr int kPageDown = 34;
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kInsert = 45;
constexpr int kDelete = 46;
constexpr int kF1 = 112;  // F1..F10 are kF1 + 0..9
constexpr int kF10 = 121;
constexpr int F(int n) { return kF1 + n - 1; }
// A character typed or pasted that code page 437 has no code for: it cannot be held, so it
// types nothing, and the toolkit sounds the bell.
constexpr int kUntypable = 0x7FFF;
}  // namespace key

// Shift-state bits for key-down handlers.
namespace shift {
constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;
}  // namespace shift

enum class MouseButton : std::uint8_t { kLeft, kMiddle, kRight, kWheelUp, kWheelDown };

struct InputEvent {
  enum class Type : std::uint8_t {
    kNone,
    kKey,        // code: a key:: code (or letter/digit), shift: shift bits, ch: the CP437 character it types, or 0
    kMouse,      // row, col (0-based), button, pressed
    kResize,     // the terminal changed size
    kInterrupt,  // a terminating signal arrived; signal holds its number
    kEnd,        // input has ended (terminal gone or test script exhausted)
  };
  Type type = Type::kNone;
  int code = 0;
  int shift = 0;
  std::uint8_t ch = 0;
  int row = 0;
  int col = 0;
  MouseButton button = MouseButton::kLeft;
  bool pressed = false;
  int signal = 0;
  // A terminal that sends Meta as the eighth bit makes Alt+C the character U+00E3: the letter
  // ('C') it may stand for. The window decides: typed text where a text box takes letters,
  // Alt+letter everywhere else.
  char meta_letter = 0;

  static InputEvent Key(int code, int shift_state = 0, std::uint8_t ch = 0) {
    InputEvent e;
    e.type = Type::kKey;
    e.code = code;
    e.shift = shift_state;
    e.ch = ch;
    return e;
  }
  // A typed character: key code as for key-down, plus the character code for key-press.
  static InputEvent Char(std::uint8_t ch);
  static InputEvent Alt(char letter) { return Key(ToUpper(letter), shift::kAlt); }
  static InputEvent Mouse(int row, int col, MouseButton b, bool pressed) {
    InputEvent e;
    e.type = Type::kMouse;
    e.row = row;
    e.col = col;
    e.button = b;
    e.pressed = pressed;
    return e;
  }
  static InputEvent Of(Type t) {
    InputEvent e;
    e.type = t;
    return e;
  }
  // The event as Alt+meta_letter.
  InputEvent AsAlt() const { return Key(meta_letter, shift::kAlt); }
  static int ToUpper(char c) { return (c >= 'a' && c <= 'z') ? c - 32 : static_cast<unsigned char>(c); }
};

inline InputEvent InputEvent::Char(std::uint8_t ch) {
  int code = ch;
  if (ch >= 'a' && ch <= 'z') code = ch - 32;
  int sh = (ch >= 'A' && ch <= 'Z') ? shift::kShift : 0;
  if (ch == key::kEnter || ch == key::kBackspace || ch == key::kEscape || ch == key::kTab) code = ch;
  return Key(code, sh, ch);
}

}  // namespace hs
