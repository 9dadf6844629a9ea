#include "platform/terminal/input_decoder.h"

#include <climits>
#include <utility>

#include "platform/system/cp437.h"

namespace hs {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

bool IsParamOrIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Numeric fields of a parameter string; -1 where a field is empty. Sub-parameters after ':'
// are ignored, and huge numbers saturate rather than overflow.
std::vector<int> Fields(const std::string& params) {
  std::vector<int> out;
  int value = -1;
  bool in_sub = false;
  for (char c : params) {
    if (c == ';') {
      out.push_back(value);
      value = -1;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (c >= '0' && c <= '9' && !in_sub) {
      if (value < 0) value = 0;
      if (value < 100000) value = value * 10 + (c - '0');
    }
  }
  out.push_back(value);
  return out;
}

int Field(const std::vector<int>& f, std::size_t i) { return i < f.size() ? f[i] : -1; }

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8). Meta counts as Alt.
int ModifierShift(int param) {
  if (param < 2) return 0;
  int bits = param - 1;
  int s = 0;
  if (bits & 1) s |= shift::kShift;
  if (bits & 2) s |= shift::kAlt;
  if (bits & 4) s |= shift::kCtrl;
  if (bits & 8) s |= shift::kAlt;
  return s;
}

// The key of a cursor or function key final byte (CSI or SS3), or 0.
int FinalKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return key::kUp;
    case 'B': return key::kDown;
    case 'C': return key::kRight;
    case 'D': return key::kLeft;
    case 'H': return key::kHome;
    case 'F': return key::kEnd;
    case 'P': return key::F(1);
    case 'Q': return key::F(2);
    case 'R': return key::F(3);
    case 'S': return key::F(4);
    default: return 0;
  }
}

// The key of CSI n ~, or 0.
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return key::kHome;
    case 2: return key::kInsert;
    case 3: return key::kDelete;
    case 4: case 8: return key::kEnd;
    case 5: return key::kPageUp;
    case 6: return key::kPageDown;
    case 11: case 12: case 13: case 14: case 15: return key::F(n - 10);
    case 17: case 18: case 19: case 20: case 21: return key::F(n - 11);
    case 23: case 24: return key::F(n - 12);  // F11, F12
    default: return 0;
  }
}

InputEvent WithAlt(InputEvent e) {
  // Caps Lock turns Alt+x into ESC X; either way it is the same access key.
  bool letter = (e.ch >= 'a' && e.ch <= 'z') || (e.ch >= 'A' && e.ch <= 'Z');
  e.shift = letter ? shift::kAlt : (e.shift | shift::kAlt);
  e.ch = 0;
  e.meta_letter = 0;
  return e;
}

// The letter whose code with the eighth bit set is `c` (Meta+a is 0xE1), or 0.
char MetaLetter(char32_t c) {
  if ((c >= 0xC1 && c <= 0xDA) || (c >= 0xE1 && c <= 0xFA)) return static_cast<char>(InputEvent::ToUpper(static_cast<char>(c & 0x7F)));
  return 0;
}

// A character that may be Meta+letter: the character where it is one in CP437, else only the key.
InputEvent MetaCharacter(char letter, std::optional<std::uint8_t> code) {
  InputEvent e = code ? InputEvent::Char(*code) : InputEvent::Key(letter, 0);
  e.meta_letter = letter;
  return e;
}

}  // namespace

void InputDecoder::Feed(const std::uint8_t* bytes, std::size_t n, TimePoint now) {
  // A sequence that had already timed out must not absorb bytes that came later.
  Expire(now);
  if (n == 0) return;
  pending_.append(reinterpret_cast<const char*>(bytes), n);
  last_byte_ = now;
  Parse(false);
}

std::chrono::milliseconds InputDecoder::EscDelay(const char* env_value) {
  if (!env_value || !*env_value) return kEscTimeout;
  long ms = 0;
  for (const char* p = env_value; *p; ++p) {
    if (*p < '0' || *p > '9') return kEscTimeout;
    ms = ms * 10 + (*p - '0');
    if (ms > INT_MAX) return kEscTimeout;  // as ncurses, which keeps it in an int
  }
  return std::chrono::milliseconds(ms);
}

std::vector<InputEvent> InputDecoder::Take(TimePoint now) {
  Expire(now);
  return std::exchange(events_, {});
}

std::optional<InputDecoder::TimePoint> InputDecoder::Deadline() const {
  if (pending_.empty() && !skipping_) return std::nullopt;
  return last_byte_ + esc_timeout_;
}

void InputDecoder::Expire(TimePoint now) {
  if (pending_.empty() && !skipping_) return;
  if (now - last_byte_ < esc_timeout_) return;
  Parse(true);
  skipping_ = false;
}

void InputDecoder::Parse(bool expired) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    std::size_t used = DecodeOne(at, expired);
    if (used == 0) break;
    at += used;
  }
  pending_.erase(0, at);
}

std::size_t InputDecoder::DecodeOne(std::size_t at, bool expired) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.data()) + at;
  const std::size_t n = pending_.size() - at;
  if (skipping_) {
    if (IsParamOrIntermediate(p[0])) return 1;
    skipping_ = false;
    if (IsFinal(p[0])) return 1;
  }
  if (p[0] == kEsc) {
    if (n == 1) {
      if (!expired) return 0;
      Emit(InputEvent::Char(key::kEscape));
      return 1;
    }
    if (p[1] == '[') return DecodeCsi(at, expired);
    if (p[1] == 'O') return DecodeSs3(at, expired);
    if (p[1] == kEsc) {
      Emit(InputEvent::Char(key::kEscape));
      return 1;
    }
    std::optional<InputEvent> e;
    std::size_t used = DecodePlain(at + 1, expired, e);
    if (used == 0) return 0;
    if (e && e->meta_letter) {
      // A terminal sends Meta either ESC-prefixed or as the eighth bit, never both: this is Esc
      // pressed just before an 8-bit Meta key, the two held together on the way (GNU screen keeps
      // a lone Esc until the next key while mouse reporting is on).
      Emit(InputEvent::Char(key::kEscape));
      Emit(*e);
    } else if (e) {
      Emit(WithAlt(*e));
    }
    return used + 1;
  }
  std::optional<InputEvent> e;
  std::size_t used = DecodePlain(at, expired, e);
  if (used != 0 && e) Emit(*e);
  return used;
}

std::size_t InputDecoder::DecodePlain(std::size_t at, bool expired, std::optional<InputEvent>& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.data()) + at;
  const std::size_t n = pending_.size() - at;
  const std::uint8_t b = p[0];
  if (b < 0x80) {
    switch (b) {
      case '\r': case '\n': out = InputEvent::Char(key::kEnter); break;
      case 0x7F: case 0x08: out = InputEvent::Char(key::kBackspace); break;
      case '\t': out = InputEvent::Char(key::kTab); break;
      case 0x00: out = InputEvent::Key(key::kSpace, shift::kCtrl); break;
      default:
        if (b < 0x20) {
          out = InputEvent::Key(b + 0x40, shift::kCtrl);  // Ctrl+A is 1, Ctrl+\ is 0x1C
        } else {
          out = InputEvent::Char(b);
        }
    }
    return 1;
  }
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;  // overlong
    if (b == 0xED) hi = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    // A stray continuation byte or an impossible lead byte (0xC1 is Meta+A outside UTF-8).
    if (const char letter = MetaLetter(b)) out = MetaCharacter(letter, std::nullopt);
    return 1;
  }
  // A lead byte with no continuation after it is not UTF-8: a terminal sending 8-bit Meta
  // outside UTF-8 sends Alt+C as 0xC3.
  if (n == 1 || p[1] < 0x80 || p[1] > 0xBF) {
    if (n == 1 && !expired) return 0;
    if (const char letter = MetaLetter(b)) out = MetaCharacter(letter, std::nullopt);
    return 1;
  }
  char32_t cp = b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return expired ? n : 0;
    const std::uint8_t c = p[i];
    const bool ok = i == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return i;  // resynchronise at the offending byte
    cp = (cp << 6) | (c & 0x3F);
  }
  // Codes below 32 and 127 are glyphs on screen but keys on input: a pasted
  // U+25D8 must not act as Backspace.
  const std::optional<std::uint8_t> mapped = cp437::FromUnicode(cp);
  std::optional<std::uint8_t> code = mapped;
  if (code && (*code < 0x20 || *code == 0x7F)) code.reset();
  if (const char letter = len == 2 ? MetaLetter(cp) : 0) {
    out = MetaCharacter(letter, code);
  } else if (code) {
    out = InputEvent::Char(*code);
  } else if (!mapped && cp >= 0xA0) {
    out = InputEvent::Key(key::kUntypable);  // C1 controls stay silent, as other controls do
  }
  return len;
}

std::size_t InputDecoder::DecodeCsi(std::size_t at, bool expired) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.data()) + at;
  const std::size_t n = pending_.size() - at;
  if (n == 2) {
    if (!expired) return 0;
    Emit(InputEvent::Key('[', shift::kAlt));
    return 2;
  }
  if (p[2] == 'M') {  // X10 mouse: three raw bytes follow
    if (n < 6) return expired ? n : 0;
    DecodeX10(p[3], p[4], p[5]);
    return 6;
  }
  if (p[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (n < 4) return expired ? n : 0;
    if (p[3] >= 'A' && p[3] <= 'E') Emit(InputEvent::Key(key::F(1 + p[3] - 'A')));
    return (p[3] >= 0x20 && p[3] <= 0x7E) ? 4 : 3;
  }
  std::size_t i = 2;
  while (i < n && IsParamOrIntermediate(p[i])) {
    if (++i >= kMaxSequence) {
      skipping_ = true;
      return i;
    }
  }
  if (i == n) return expired ? n : 0;
  if (!IsFinal(p[i])) return i;  // broken off by a control byte: drop what came before it
  const std::string params(reinterpret_cast<const char*>(p) + 2, i - 2);
  const std::uint8_t final_byte = p[i];
  const std::size_t used = i + 1;

  for (char c : params)
    if (c < 0x30) return used;  // intermediates: nothing we know
  char marker = 0;
  std::string body = params;
  if (!body.empty() && body[0] >= '<' && body[0] <= '?') {
    marker = body[0];
    body.erase(0, 1);
  }
  const std::vector<int> f = Fields(body);

  if (marker == '<' && (final_byte == 'M' || final_byte == 'm')) {
    const int b = Field(f, 0), x = Field(f, 1), y = Field(f, 2);
    if (b < 0 || x < 1 || y < 1 || (b & (32 | 128))) return used;  // motion and extra buttons
    const bool press = final_byte == 'M';
    MouseButton button;
    if (b & 64) {
      if (!press) return used;
      if ((b & 3) > 1) return used;  // horizontal wheel
      button = (b & 3) == 0 ? MouseButton::kWheelUp : MouseButton::kWheelDown;
    } else {
      if ((b & 3) == 3) return used;
      button = static_cast<MouseButton>(b & 3);
    }
    Emit(InputEvent::Mouse(y - 1, x - 1, button, press));
    return used;
  }
  if (marker) return used;

  int code = 0;
  int mods = ModifierShift(Field(f, 1));
  if (final_byte == '~') {
    code = TildeKey(Field(f, 0));
  } else if (final_byte == 'Z') {
    code = key::kTab;
    mods |= shift::kShift;
  } else {
    code = FinalKey(final_byte);
  }
  if (code) Emit(InputEvent::Key(code, mods));
  return used;
}

std::size_t InputDecoder::DecodeSs3(std::size_t at, bool expired) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.data()) + at;
  const std::size_t n = pending_.size() - at;
  if (n == 2) {
    if (!expired) return 0;
    Emit(InputEvent::Key('O', shift::kAlt));  // Alt+Shift+O, or Alt+O with Caps Lock
    return 2;
  }
  std::size_t i = 2;
  while (i < n && p[i] >= 0x30 && p[i] <= 0x3F) {
    if (++i >= kMaxSequence) {
      skipping_ = true;
      return i;
    }
  }
  if (i == n) return expired ? n : 0;
  if (!IsFinal(p[i])) return i;
  const std::uint8_t final_byte = p[i];
  const std::vector<int> f = Fields(std::string(reinterpret_cast<const char*>(p) + 2, i - 2));
  // Modified keys come as SS3 1;5P from some terminals and SS3 5P from others.
  const int mods = ModifierShift(f.size() >= 2 ? f[1] : f[0]);
  if (int code = FinalKey(final_byte)) {
    Emit(InputEvent::Key(code, mods));
  } else if (final_byte == 'M') {
    Emit(InputEvent::Char(key::kEnter));  // keypad Enter
  } else if (final_byte == 'X') {
    Emit(InputEvent::Char('='));
  } else if (final_byte >= 'j' && final_byte <= 'y') {
    Emit(InputEvent::Char(static_cast<std::uint8_t>("*+,-./0123456789"[final_byte - 'j'])));
  }
  return i + 1;
}

void InputDecoder::DecodeX10(std::uint8_t cb, std::uint8_t cx, std::uint8_t cy) {
  if (cb < 32 || cx < 33 || cy < 33) return;
  const int b = cb - 32;
  const int row = cy - 33, col = cx - 33;
  if (b & 32) return;  // motion
  if (b & 64) {
    if ((b & 3) > 1) return;
    Emit(InputEvent::Mouse(row, col, (b & 3) == 0 ? MouseButton::kWheelUp : MouseButton::kWheelDown, true));
    return;
  }
  if ((b & 3) == 3) {
    Emit(InputEvent::Mouse(row, col, x10_button_, false));
    return;
  }
  x10_button_ = static_cast<MouseButton>(b & 3);
  Emit(InputEvent::Mouse(row, col, x10_button_, true));
}

}  // namespace hs
