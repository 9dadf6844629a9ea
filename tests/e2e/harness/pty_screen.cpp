// Reading the emulator's screen: cells with their colours as the palette shows them, rows,
// text, the cursor, and dumps for failure messages.
#include "e2e/harness/pty_harness.h"

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness/cell_text.h"

namespace hs::e2e {

namespace {

// Picks the sequence length from the size of the code point; the lead byte carries the top bits
// and each later byte six more. 0x2500 takes the three-byte branch and gives E2 94 80.
std::string Utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

}  // namespace

std::string CellText(const VTermScreenCell& c) {
  // A cell never written has no character; the space keeps later text in its column.
  if (c.chars[0] == 0) return " ";
  // libvterm marks the right half of a wide character with -1. Giving nothing here makes the
  // character appear once in a row's text.
  if (c.chars[0] == static_cast<std::uint32_t>(-1)) return "";
  std::string s;
  // Further entries are combining marks. A full array has no closing zero, so the bound is tested
  // before the entry.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) s += Utf8(c.chars[i]);
  return s;
}

namespace {

// The sixteen colours as a PC's VGA shows them, in ANSI order.
constexpr std::uint32_t kVga[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
                                    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// An entry of the 256-colour cube (16-231) or grey ramp (232-255), as 0xRRGGBB.
std::uint32_t CubeRgb(int idx) {
  if (idx >= 232) {
    // The ramp runs from 8 (entry 232) to 238 (entry 255) in steps of 10.
    const auto v = static_cast<std::uint32_t>(8 + 10 * (idx - 232));
    return v << 16 | v << 8 | v;
  }
  static constexpr std::uint32_t kLevel[6] = {0, 95, 135, 175, 215, 255};
  const int k = idx - 16;
  // Red is the most significant base-6 digit, blue the least. Entry 208: k = 192, digits 5, 2, 0,
  // so 0xFF8700.
  return kLevel[k / 36] << 16 | kLevel[k / 6 % 6] << 8 | kLevel[k % 6];
}

// The ANSI number of the VGA colour nearest to 0xRRGGBB.
int NearestVga(std::uint32_t rgb) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    long d = 0;
    for (int shift : {16, 8, 0}) {
      // Signed, as the difference may be negative; the shift binds before the mask.
      const long diff = static_cast<long>(kVga[i] >> shift & 0xFF) - static_cast<long>(rgb >> shift & 0xFF);
      d += diff * diff;
    }
    // The strict comparison leaves a tie with the lower number: 0xFF8700 is 9725 from both 3
    // (0xAA5500) and 9 (0xFF5555), and 3 wins.
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// The colour as an ANSI number: one of the terminal's own sixteen, or the VGA colour a cube
// entry or an RGB value stands for.
int PaletteIndex(const VTermColor& c) {
  if (VTERM_COLOR_IS_RGB(&c))
    return NearestVga(static_cast<std::uint32_t>(c.rgb.red) << 16 | static_cast<std::uint32_t>(c.rgb.green) << 8 |
                      c.rgb.blue);
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  return c.indexed.idx < 16 ? c.indexed.idx : NearestVga(CubeRgb(c.indexed.idx));
}

bool OwnColour(const VTermColor& c) { return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16; }

}  // namespace

Cell PtyHarness::CellAt(int row, int col) const {
  Cell out;
  // A position off the screen gives an untouched Cell, not an error.
  if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return out;
  VTermScreenCell c;
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) return out;
  // Holds the first code point only, and a space for the right half of a wide character, where
  // text is empty.
  out.cp = (c.chars[0] == 0 || c.chars[0] == static_cast<std::uint32_t>(-1)) ? ' ' : c.chars[0];
  out.text = CellText(c);
  out.bold = c.attrs.bold;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  out.default_fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
  out.default_bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  // The default flags are tested first because a default colour still carries a value of its own,
  // which PaletteIndex would map. Defaults count as light grey (7) on black (0).
  out.fg = out.default_fg ? 7 : PaletteIndex(c.fg);
  out.bg = out.default_bg ? 0 : PaletteIndex(c.bg);
  out.vga = (!out.default_fg && !OwnColour(c.fg)) || (!out.default_bg && !OwnColour(c.bg));
  // The raw number, before any mapping: entry 208 stays 208 here while fg becomes 3. Default and
  // RGB colours give -1.
  out.fg_index = !out.default_fg && VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
  out.bg_index = !out.default_bg && VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
  // From here the colours are those seen, not those set: a default cell in reverse reads fg 0, bg
  // 7.
  if (out.reverse) {
    std::swap(out.fg, out.bg);
    std::swap(out.fg_index, out.bg_index);
  }
  return out;
}

std::string PtyHarness::RowText(int row, int col, int n) const {
  std::string s;
  if (row < 0 || row >= rows_) return s;
  // The end is reckoned from col before it is clamped, so col -2 with n 5 reads columns 0 to 2. A
  // negative n reads to the right edge.
  int end = n < 0 ? cols_ : std::min(cols_, col + n);
  for (int x = std::max(col, 0); x < end; ++x) {
    VTermScreenCell c;
    if (vterm_screen_get_cell(screen_, VTermPos{row, x}, &c)) s += CellText(c);
  }
  return s;
}

std::vector<std::string> PtyHarness::ScreenRows() const {
  std::vector<std::string> out;
  for (int r = 0; r < rows_; ++r) out.push_back(RowText(r));
  return out;
}

Pos PtyHarness::Find(std::string_view utf8) const {
  if (utf8.empty()) return {0, 0};
  for (int r = 0; r < rows_; ++r) {
    // Column of each byte, so a hit after non-ASCII text still maps to its cell.
    std::string line;
    std::vector<int> col_of;
    for (int x = 0; x < cols_; ++x) {
      VTermScreenCell c;
      if (!vterm_screen_get_cell(screen_, VTermPos{r, x}, &c)) continue;
      std::string t = CellText(c);
      line += t;
      // One entry per byte keeps col_of as long as line: "é" then "x" gives 0, 0, 1, so a hit on
      // "x" at byte 2 is column 1.
      col_of.insert(col_of.end(), t.size(), x);
    }
    auto at = line.find(utf8);
    if (at != std::string::npos) return {r, col_of[at]};
  }
  return {};
}

Pos PtyHarness::Cursor() const {
  VTermPos p;
  vterm_state_get_cursorpos(state_, &p);
  return {p.row, p.col};
}

std::string PtyHarness::Dump() const {
  std::ostringstream o;
  Pos cur = Cursor();
  o << "screen " << rows_ << "x" << cols_ << ", cursor " << cur.row << "," << cur.col
    << (cursor_visible_ ? " visible" : " hidden") << (alt_screen_ ? ", alternate screen" : ", normal screen")
    << ", " << log_.size() << " bytes read\n";
  for (int r = 0; r < rows_; ++r) {
    o << (r < 10 ? " " : "") << r << "|" << RowText(r) << "|\n";
  }
  return o.str();
}

std::string PtyHarness::DumpColors(int row) const {
  std::string s;
  const char* hex = "0123456789abcdef";
  for (int x = 0; x < cols_; ++x) {
    Cell c = CellAt(row, x);
    if (x) s.push_back(' ');
    // Two characters a cell, foreground then background, reverse already applied. The test for a
    // negative number keeps it from indexing hex.
    s.push_back(c.fg < 0 ? '?' : hex[c.fg]);
    s.push_back(c.bg < 0 ? '?' : hex[c.bg]);
  }
  return s;
}

}  // namespace hs::e2e
