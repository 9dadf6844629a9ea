#pragma once
// The full-screen display on a pseudo-terminal, replayed on the terminal model: the terminal
// kinds it is tried on, a screen like the program's own, and the check of a replay against a grid.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "platform/system/cp437.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_display.h"

#include "mini_term.h"
#include "pty_fixture.h"

namespace hs::display_test {

using pty_test::Pty;
using pty_test::ReadAvailable;

struct TermConfig {
  const char* name;
  const char* term;
  bool utf8;
  int colors;
  const char* acs_keys;  // the line-drawing letters the terminal's acsc offers
  bool utf8_line_drawing = false;  // single lines and the shade through the line-drawing set in UTF-8
  const char* no_utf8_acs = nullptr;  // NCURSES_NO_UTF8_ACS
  const char* palette = nullptr;      // HDSWEEP_PALETTE
  const char* colorterm = nullptr;    // COLORTERM
};

// The colour number the terminal should get for an ANSI colour on this terminal: the VGA's colour
// where the terminal has more than sixteen, unless told to keep its own.
inline int Expected(const TermConfig& cfg, int ansi) {
  const int dos = (ansi & ~5) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
  const bool own = cfg.colors < 16 || (cfg.palette && std::strcmp(cfg.palette, "terminal") == 0);
  if (own) return ansi;
  if (cfg.colorterm) return static_cast<int>(kRgb | VgaRgb(dos));
  return NearestCubeEntry(VgaRgb(dos));
}

inline void PrintTo(const TermConfig& c, std::ostream* os) { *os << c.name; }

inline bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// Compares the replayed screen with the grid; returns the first difference, or "".
inline std::string Compare(const MiniTerm& t, const Grid& g, const TermConfig& cfg) {
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols(); ++c) {
      const Cell& want = g.at(r, c);
      const MiniTerm::VCell& got = t.at(r, c);
      const std::string where = "at " + std::to_string(r) + "," + std::to_string(c) + " code " + std::to_string(want.ch);
      const ShownColours shown = FoldColours(cfg.colors, want.fg, want.bg);
      const int bg = Expected(cfg, shown.bg);
      if (got.bg != bg) return where + ": background " + std::to_string(got.bg) + " for " + std::to_string(bg);
      if (IsBlank(want.ch)) {
        if (got.ch != U' ' && got.ch != 0xA0) return where + ": not blank";
        continue;
      }
      const int fg = Expected(cfg, shown.fg);
      const bool bold = shown.bold;
      if (got.fg != fg || got.bold != bold) return where + ": foreground " + std::to_string(got.fg) + " for " + std::to_string(fg);
      char32_t ch;
      bool acs = false;
      // Single lines and the bar's shade, on a terminal that shows the line-drawing set in UTF-8.
      static const std::string kSingle = "\xB3\xB4\xBF\xC0\xC1\xC2\xC3\xC4\xC5\xD9\xDA\xB1";
      if (cfg.utf8 && cfg.utf8_line_drawing && kSingle.find(static_cast<char>(want.ch)) != std::string::npos) {
        ch = static_cast<unsigned char>(cp437::AcsKey(want.ch));
        acs = true;
      } else if (cfg.utf8) {
        ch = cp437::ToUnicode(want.ch);
      } else if (char k = cp437::AcsKey(want.ch); k && std::strchr(cfg.acs_keys, k)) {
        ch = static_cast<unsigned char>(k);
        acs = true;
      } else {
        ch = static_cast<unsigned char>(cp437::AsciiStandIn(want.ch));
      }
      if (got.ch != ch || got.acs != acs) return where + ": glyph " + std::to_string(got.ch) + " for " + std::to_string(ch);
    }
  }
  return "";
}

class DisplayOnPty {
 public:
  DisplayOnPty(const TermConfig& cfg, int rows = 25, int cols = 80) : pty(rows, cols), term(rows, cols) {
    TerminalDisplay::Options o;
    o.in_fd = o.out_fd = pty.slave;
    o.term = cfg.term;
    o.utf8 = cfg.utf8;
    o.handle_signals = false;
    o.getenv = [cfg](const char* name) -> const char* {
      if (std::strcmp(name, "NCURSES_NO_UTF8_ACS") == 0) return cfg.no_utf8_acs;
      if (std::strcmp(name, "HDSWEEP_PALETTE") == 0) return cfg.palette;
      if (std::strcmp(name, "COLORTERM") == 0) return cfg.colorterm;
      return nullptr;
    };
    display = std::make_unique<TerminalDisplay>(o);
    Replay();
  }
  // What the display sent since the last call, also fed to the terminal model.
  std::string Replay() {
    std::string bytes = ReadAvailable(pty.master);
    term.Feed(bytes);
    return bytes;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  Pty pty;
  MiniTerm term;
  std::unique_ptr<TerminalDisplay> display;
};

inline const TermConfig kConfigs[] = {
    {"xterm_256color_utf8", "xterm-256color", true, 16, "", true},
    {"xterm_8_colours_utf8", "xterm", true, 8, "", true},
    {"tmux_no_bce_utf8", "tmux-256color", true, 16, ""},  // U8: no line-drawing set in UTF-8
    {"xterm_ascii_line_drawing", "xterm-256color", false, 16, "`afgijklmnopqrstuvwxyz{|}~"},
    {"xterm_utf8_line_drawing_refused", "xterm-256color", true, 16, "", false, "1"},
    {"tmux_line_drawing_asked_for", "tmux-256color", true, 16, "", true, "0"},
    {"xterm_256color_own_colours", "xterm-256color", true, 16, "", true, nullptr, "terminal"},
    {"xterm_256color_direct_colour", "xterm-256color", true, 16, "", true, nullptr, nullptr, "truecolor"},
};
// The encoding at its shortest: the terminal's own sixteen colours.
inline const TermConfig& kOwnColours = kConfigs[6];

// A desktop with a framed window, like the program's own screens.
inline Grid WindowGrid() {
  Grid g(25, 80);
  g.Fill(0, 0, 25, 80, Cell{' ', 7, 1});
  g.Fill(0, 0, 1, 80, Cell{' ', 0, 7});
  g.Text(0, 1, " File  Help ", 0, 7);
  g.Fill(5, 10, 14, 60, Cell{' ', 0, 7});
  for (int c = 11; c < 69; ++c) g.Put(5, c, 0xCD, 0, 7), g.Put(18, c, 0xCD, 0, 7);
  for (int r = 6; r < 18; ++r) g.Put(r, 10, 0xBA, 0, 7), g.Put(r, 69, 0xBA, 0, 7);
  g.Put(5, 10, 0xC9, 0, 7), g.Put(5, 69, 0xBB, 0, 7), g.Put(18, 10, 0xC8, 0, 7), g.Put(18, 69, 0xBC, 0, 7);
  g.Fill(6, 11, 1, 58, Cell{' ', 15, 3});
  g.Text(6, 30, "Cleaning Drive A", 15, 3);
  g.Text(8, 13, "Elapsed: 0 s", 0, 7);
  for (int c = 13; c < 53; ++c) g.Put(10, c, 0xB1, 1, 7);
  g.Text(15, 22, "\x10 Clean \x11", 15, 1);
  g.Text(15, 44, " Cancel ", 0, 7);
  return g;
}

}  // namespace hs::display_test
