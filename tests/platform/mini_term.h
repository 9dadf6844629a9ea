/*
 * Feed walks the bytes, sending characters to Print and escapes to Escape, which passes a complete
 * CSI on to Csi. These update a grid of cells and the public state, which a test reads afterwards.
 * Colours, character sets, a pending wrap and the last character persist between feeds, but a
 * sequence or UTF-8 character must arrive whole in one call, or it is recorded in unknown.
 */
#pragma once
// A small terminal model that replays what the full-screen display sends, cell by cell.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hs::display_test {

// A direct colour as MiniTerm keeps it: this bit, and 0xRRGGBB.
inline constexpr int kRgb = 1 << 24;

// Just enough of a terminal to replay what the display sends: cursor motion, SGR colours, erase
// with the current background (bce), UTF-8 and the DEC line-drawing set. Anything else is
// recorded as unknown, so output the display should not send shows up.
class MiniTerm {
 public:
  // A colour of -1 is the terminal's default. With acs set, ch is still the byte that was sent,
  // not the line-drawing glyph it selects.
  struct VCell {
    char32_t ch = ' ';
    int fg = -1, bg = -1;
    bool bold = false, acs = false;
  };
  // Both sizes must be at least 1, since Home clamps to rows - 1 and cols - 1.
  MiniTerm(int rows, int cols) : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows * cols)) {}

  const VCell& at(int r, int c) const { return cells_[static_cast<std::size_t>(r * cols_ + c)]; }
  int row = 0, col = 0;
  // Once set, scrolled stays set; the cells themselves are not moved up.
  bool cursor_visible = true, alt_screen = false, mouse = false, sgr_mouse = false, scrolled = false;
  bool meta_escape = false, saved_meta_escape = false;  // xterm's metaSendsEscape, and its saved value
  std::vector<std::string> unknown;

  void Feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      // REP repeats a character only right after it; anything else in between is a misuse.
      if (b < 0x20 || b == 0x7f) {
        // An Esc that opens a REP is spared, because clearing last_ here would leave that REP
        // nothing to repeat.
        if (!(b == 0x1b && i + 1 < s.size() && s[i + 1] == '[' && RepFollows(s, i))) last_.reset();
      }
      if (b == 0x1b) {
        i = Escape(s, i);
      } else if (b == '\r') {
        Home(row, 0);
      } else if (b == '\n') {
        if (row == rows_ - 1) scrolled = true;
        else Home(row + 1, col);
      } else if (b == '\b') {
        Home(row, col > 0 ? col - 1 : 0);
      } else if (b == 0x0e || b == 0x0f) {
        shifted_ = b == 0x0e;
      } else if (b == '\a') {
      } else if (b < 0x20) {
        unknown.push_back("control " + std::to_string(b));
      } else if (b < 0x80) {
        Print(b);
      } else {
        const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A stray continuation byte or a character cut off by the end of the input is recorded,
        // not drawn.
        if (len == 1 || i + static_cast<std::size_t>(len) > s.size()) {
          unknown.push_back("byte " + std::to_string(b));
          continue;
        }
        // The shift leaves the lead byte's payload bits. For E2 96 91, 0xE2 & 0x0F is 2, then
        // 0x96, then 0x2591.
        char32_t cp = b & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += static_cast<std::size_t>(len - 1);
        Print(cp);
      }
    }
  }

 private:
  // Any move made through here cancels a pending wrap, and a target off the screen stops at its
  // edge.
  void Home(int r, int c) {
    row = std::clamp(r, 0, rows_ - 1);
    col = std::clamp(c, 0, cols_ - 1);
    wrap_ = false;
  }
  // Whether the CSI at i is a REP.
  static bool RepFollows(const std::string& s, std::size_t i) {
    std::size_t j = i + 2;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    return j < s.size() && s[j] == 'b';
  }
  void Print(char32_t cp) {
    last_ = cp;
    // The wrap is delayed: filling the last column leaves the cursor there, and only the next
    // character moves it on. A full bottom row therefore does not count as scrolling.
    if (wrap_) {
      if (row == rows_ - 1) scrolled = true;
      Home(row + 1, 0);
    }
    const bool acs = (shifted_ ? g1_ : g0_) == '0';
    cells_[static_cast<std::size_t>(row * cols_ + col)] = VCell{cp, fg_, bg_, bold_, acs};
    if (col == cols_ - 1) wrap_ = true;
    else ++col;
  }
  // The range excludes to. The cursor stays where it is, and the current colours fill the cells.
  void Blank(int r, int from, int to) {
    for (int c = from; c < to; ++c) cells_[static_cast<std::size_t>(r * cols_ + c)] = VCell{' ', fg_, bg_, false, false};
  }
  // Returns the index of the last byte used, not the one after it, because Feed's loop then adds
  // one.
  std::size_t Escape(const std::string& s, std::size_t i) {
    if (i + 1 >= s.size()) {
      unknown.push_back("lone ESC");
      return i;
    }
    const char k = s[i + 1];
    if (k == '(' || k == ')') {
      if (i + 2 < s.size()) (k == '(' ? g0_ : g1_) = s[i + 2];
      return i + 2;
    }
    if (k == '=' || k == '>') return i + 1;
    if (k != '[') {
      unknown.push_back(std::string("ESC ") + k);
      return i + 1;
    }
    std::size_t j = i + 2;
    while (j < s.size() && s[j] >= 0x30 && s[j] <= 0x3F) ++j;
    if (j >= s.size()) {
      unknown.push_back("cut CSI");
      return j;
    }
    std::string params = s.substr(i + 2, j - i - 2);
    Csi(params, s[j]);
    return j;
  }
  void Csi(std::string params, char final_byte) {
    const bool priv = !params.empty() && params[0] == '?';
    if (priv) params.erase(0, 1);
    std::vector<int> p;
    std::size_t start = 0;
    // The <= makes an empty string give one 0 and "1;" give 1 and 0, so p is never empty and p[0]
    // can be read below.
    while (start <= params.size()) {
      std::size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      p.push_back(end > start ? std::stoi(params.substr(start, end - start)) : 0);
      start = end + 1;
    }
    // A count that is absent or 0 takes the default, so a bare "H" goes to the top left corner.
    auto n = [&](std::size_t k, int def) { return k < p.size() && p[k] > 0 ? p[k] : def; };
    if (priv) {
      const bool on = final_byte == 'h';
      for (int v : p) {
        if (v == 1036) {
          // 's' stores the setting without changing it, 'r' brings the stored one back, and
          // otherwise 'h' turns it on.
          if (final_byte == 's') saved_meta_escape = meta_escape;
          else meta_escape = final_byte == 'r' ? saved_meta_escape : on;
          continue;
        }
        if (v == 25) cursor_visible = on;
        else if (v == 1049) alt_screen = on;
        else if (v == 1000) mouse = on;
        else if (v == 1006) sgr_mouse = on;
        else if (v != 12 && v != 1 && v != 7) unknown.push_back("mode ?" + std::to_string(v));
      }
      return;
    }
    switch (final_byte) {
      case 'H': Home(n(0, 1) - 1, n(1, 1) - 1); break;
      case 'C': Home(row, col + n(0, 1)); break;
      case 'D': Home(row, col - n(0, 1)); break;
      case 'G': Home(row, n(0, 1) - 1); break;
      case 'X': Blank(row, col, std::min(cols_, col + n(0, 1))); break;
      case 'b':
        if (!last_) {
          unknown.push_back("REP after no character");
          break;
        }
        for (int k = 0, times = n(0, 1); k < times; ++k) Print(*last_);
        // Forgetting the character makes a second REP straight after this one show up in unknown.
        last_.reset();
        break;
      case 'K':
        if (p[0] != 0) unknown.push_back("EL " + params);
        Blank(row, col, cols_);
        break;
      case 'J':
        // Erasing from the top left corner to the end covers the whole screen, so it is treated
        // like mode 2.
        if (p[0] == 2 || (p[0] == 0 && row == 0 && col == 0)) {
          for (int r = 0; r < rows_; ++r) Blank(r, 0, cols_);
        } else {
          unknown.push_back("ED " + params);
        }
        break;
      case 'm':
        // Extended colours use up their own parameters: 38;2;255;0;16 sets kRgb | 0xFF0010 and
        // skips four, so the 0 is not taken for a reset. Bright codes follow the first eight, so
        // 97 becomes 15.
        for (std::size_t k = 0; k < p.size(); ++k) {
          const int v = p[k];
          if (v == 0) fg_ = bg_ = -1, bold_ = false;
          else if (v == 1) bold_ = true;
          else if (v == 22) bold_ = false;
          else if (v >= 30 && v <= 37) fg_ = v - 30;
          else if (v >= 40 && v <= 47) bg_ = v - 40;
          else if (v >= 90 && v <= 97) fg_ = v - 90 + 8;
          else if (v >= 100 && v <= 107) bg_ = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) (v == 38 ? fg_ : bg_) = p[k + 2], k += 2;
          else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2)
            (v == 38 ? fg_ : bg_) = kRgb | p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4], k += 4;
          else unknown.push_back("SGR " + std::to_string(v));
        }
        break;
      case 'r': case 't': case 'l': case 'h': break;  // scroll region, window ops, insert mode
      default: unknown.push_back(std::string("CSI ") + params + final_byte);
    }
  }

  int rows_, cols_;
  std::vector<VCell> cells_;
  int fg_ = -1, bg_ = -1;
  // wrap_ means the last column was just written, and shifted_ selects g1_ over g0_.
  bool bold_ = false, wrap_ = false, shifted_ = false;
  char g0_ = 'B', g1_ = 'B';
  std::optional<char32_t> last_;  // the character REP would repeat
};

}  // namespace hs::display_test
