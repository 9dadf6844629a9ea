// The least bytes a first frame could take.
#include "bench/bench.h"

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hs::bench {

// ---- the first-frame floor -------------------------------------------------------------

// The least a terminal must be sent to show a screen from an unknown state: set the background
// of the blank cells and clear ("\e[2J"), then draw every cell that differs from a cleared one.
//  - Each row's first such cell costs a CUP ("\e[r;cH"); a gap of cleared cells inside a row
//    costs the cheaper of a CUF ("\e[nC") or writing the blanks (when the background allows).
//  - A run of k blanks in another background costs the cheaper of k spaces or an ECH and a CUF
//    past it ("\e[kX\e[kC"), as a form's interior does.
//  - Colours change with the shortest SGR; the foreground only matters under a visible
//    character, so blanks never force one.
//  - A character costs its UTF-8 bytes; in line-drawing mode single lines and the middle shade
//    cost 1 through the line-drawing set, and entering or leaving the set before a character
//    costs 3; or 1 for a terminal with a one-byte code page where the box-drawing characters
//    are single bytes (the ~940-byte estimate for our main window is that last figure: its
//    48x20 window is 960 cells, most of them single bytes or blank runs).
// Modes (alternate screen, cursor, mouse) are not counted: the floor is the drawing alone.
// Repeat sequences (REP) count only in their own mode, for the terminals that have them.
struct Attr {
  int fg = -2, bg = -2;  // -2: unknown, -1: terminal default
  bool bold = false;
};

// A colour by the number it is sent as: the terminal's own 16 in their short forms, the rest of
// the 256 entries in the long one.
std::string ColourParam(int c, bool background) {
  if (c < 0) return background ? "49" : "39";
  if (c < 8) return std::to_string((background ? 40 : 30) + c);
  if (c < 16) return std::to_string((background ? 100 : 90) + c - 8);
  return (background ? "48;5;" : "38;5;") + std::to_string(c);
}

std::size_t SgrCost(Attr& cur, int fg, int bg, bool bold, bool visible) {
  std::vector<std::string> params;
  if (visible && bold != cur.bold) params.push_back(bold ? "1" : "22");
  if (visible && fg != cur.fg) params.push_back(ColourParam(fg, false));
  if (bg != cur.bg) params.push_back(ColourParam(bg, true));
  if (params.empty()) return 0;
  if (visible) {
    cur.fg = fg;
    cur.bold = bold;
  }
  cur.bg = bg;
  std::size_t n = 3;  // ESC [ ... m
  for (std::size_t i = 0; i < params.size(); ++i) n += params[i].size() + (i ? 1 : 0);
  return n;
}

std::size_t Digits(int n) { return std::to_string(n).size(); }

namespace {

// What goes through the line-drawing set in that mode: single lines and the middle shade.
bool LineDrawn(const std::string& text) {
  static const char* const kSet[] = {"│", "┤", "┐", "└", "┴", "┬", "├", "─", "┼", "┘", "┌", "▒"};
  for (const char* s : kSet)
    if (text == s) return true;
  return false;
}

}  // namespace

std::size_t FloorBytes(const PtyHarness& h, FloorMode mode) {
  struct C {
    std::string text;
    int fg, bg;
    bool bold;
  };
  std::vector<std::vector<C>> cells(h.rows(), std::vector<C>(h.cols()));
  std::map<int, int> blank_bg;
  for (int r = 0; r < h.rows(); ++r)
    for (int c = 0; c < h.cols(); ++c) {
      hs::e2e::Cell x = h.CellAt(r, c);
      // Colours as shown; the terminal's default stays the default (it costs the same to set),
      // and reverse video counts as the explicit colours it shows. A 256-colour entry costs what
      // it takes to send: the VGA's colours are not among the terminal's own sixteen.
      int fg = !x.reverse && x.default_fg ? -1 : x.fg_index >= 0 ? x.fg_index : x.fg;
      int bg = !x.reverse && x.default_bg ? -1 : x.bg_index >= 0 ? x.bg_index : x.bg;
      cells[r][c] = {x.text, fg, bg, x.bold};
      if (x.text == " ") ++blank_bg[bg];
    }
  int clear_bg = -1;
  int most = -1;
  for (auto [bg, n] : blank_bg)
    if (n > most) most = n, clear_bg = bg;

  Attr cur;
  bool in_acs = false;
  std::size_t total = SgrCost(cur, -1, clear_bg, false, false) + 4;  // "\e[2J"
  auto cleared = [&](const C& c) { return c.text == " " && c.bg == clear_bg; };
  for (int r = 0; r < h.rows(); ++r) {
    const std::vector<C>& row = cells[r];
    int cursor = -1;  // column the cursor is at in this row, -1: elsewhere
    for (int c = 0; c < h.cols();) {
      const C& x = row[c];
      if (cleared(x)) {
        ++c;
        continue;
      }
      if (cursor < 0) {
        total += 4 + Digits(r + 1) + Digits(c + 1);
      } else if (cursor < c) {
        std::size_t gap = static_cast<std::size_t>(c - cursor);
        std::size_t move = 3 + Digits(c - cursor);
        total += (cur.bg == clear_bg && gap <= move) ? gap : move;
      }
      const bool rep = mode == FloorMode::kLineDrawingRep;
      int same = 1;  // cells from here alike in character and colours
      while (rep && c + same < h.cols() && row[c + same].text == x.text && row[c + same].fg == x.fg &&
             row[c + same].bg == x.bg && row[c + same].bold == x.bold)
        ++same;
      if (x.text == " ") {
        int k = 1;
        while (c + k < h.cols() && row[c + k].text == " " && row[c + k].bg == x.bg) ++k;
        total += SgrCost(cur, x.fg, x.bg, x.bold, false);
        std::size_t cost = std::min<std::size_t>(static_cast<std::size_t>(k), 2 * (3 + Digits(k)));
        if (rep && k > 1) cost = std::min(cost, 4 + Digits(k - 1));
        total += cost;
        c += k;
      } else if (same > 1) {
        // A run of one character: once, then repeated where that is shorter.
        total += SgrCost(cur, x.fg, x.bg, x.bold, true);
        const bool drawn = LineDrawn(x.text);
        if (drawn != in_acs) {
          total += 3;
          in_acs = drawn;
        }
        const std::size_t one = drawn ? 1 : x.text.size();
        total += one + std::min(one * static_cast<std::size_t>(same - 1), 3 + Digits(same - 1));
        c += same;
      } else {
        total += SgrCost(cur, x.fg, x.bg, x.bold, true);
        const bool line_mode = mode == FloorMode::kLineDrawing || mode == FloorMode::kLineDrawingRep;
        const bool drawn = line_mode && LineDrawn(x.text);
        if (line_mode && drawn != in_acs) {
          total += 3;  // "\e(0" into the set, "\e(B" out of it
          in_acs = drawn;
        }
        total += mode == FloorMode::kUtf8 || (line_mode && !drawn) ? x.text.size() : 1;
        ++c;
      }
      cursor = c;
    }
  }
  return total;
}

}  // namespace hs::bench
