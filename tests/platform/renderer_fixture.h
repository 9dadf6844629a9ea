#pragma once
// The renderer's tests' capability sets, written out here rather than read from terminfo, and
// small grids and a fresh screen state to render from.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_caps.h"

namespace hs::renderer_test {

inline constexpr char kVt100Acsc[] = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// xterm-256color as far as the renderer cares: bce, am with xenl, 16 colours.
inline TerminalCaps Xterm(bool utf8 = true, bool line_drawing = true) {
  TerminalCaps c;
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.home = "\x1b[H";
  c.cuf = "\x1b[%p1%dC";
  c.cub = "\x1b[%p1%dD";
  c.cub1 = "\b";
  c.hpa = "\x1b[%i%p1%dG";
  c.ech = "\x1b[%p1%dX";
  c.el = "\x1b[K";
  c.clear = "\x1b[H\x1b[2J";
  c.sgr0 = "\x1b(B\x1b[m";
  c.bold = "\x1b[1m";
  c.rev = "\x1b[7m";
  c.smul = "\x1b[4m";
  c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  c.civis = "\x1b[?25l";
  c.cnorm = "\x1b[?12l\x1b[?25h";
  c.smacs = "\x1b(0";
  c.rmacs = "\x1b(B";
  c.bce = c.am = c.xenl = true;
  c.colors = 16;
  DeriveSgr(c);
  SetGlyphs(c, kVt100Acsc, utf8, line_drawing);
  return c;
}

// xterm-256color with its repeat capability, as the display reads it.
inline TerminalCaps XtermRep(bool utf8 = true, bool line_drawing = true) {
  TerminalCaps c = Xterm(utf8, line_drawing);
  c.rep = RepeatAfterGlyph("%p1%c\x1b[%p2%{1}%-%db");
  return c;
}

// The ansi kind: automatic margins without xenl, so the bottom-right cell scrolls; no bce; eight
// colours; insert-character as ich only.
inline TerminalCaps Ansi(bool with_ich = true) {
  TerminalCaps c;
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.home = "\x1b[H";
  c.cuf = "\x1b[%p1%dC";
  c.cub1 = "\x1b[D";
  c.el = "\x1b[K";
  c.clear = "\x1b[H\x1b[J";
  if (with_ich) c.ich = "\x1b[%p1%d@";
  c.sgr0 = "\x1b[0;10m";
  c.bold = "\x1b[1m";
  c.setaf = "\x1b[3%p1%dm";
  c.setab = "\x1b[4%p1%dm";
  c.am = true;
  c.colors = 8;
  DeriveSgr(c);
  SetGlyphs(c, "", true, true);
  return c;
}

// vt100: no colours, line drawing by shift-out, an sgr0 that also shifts back in.
inline TerminalCaps Vt100(bool underline = true) {
  TerminalCaps c;
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.home = "\x1b[H";
  c.cuf = "\x1b[%p1%dC";
  c.cub1 = "\b";
  c.el = "\x1b[K";
  c.clear = "\x1b[H\x1b[J";
  c.sgr0 = "\x1b[m\x0f";
  c.bold = "\x1b[1m";
  c.rev = "\x1b[7m";
  if (underline) c.smul = "\x1b[4m";
  c.smacs = "\x0e";
  c.rmacs = "\x0f";
  c.am = c.xenl = true;
  DeriveSgr(c);
  SetGlyphs(c, kVt100Acsc, false, false);
  return c;
}

inline TermState Fresh(int rows, int cols) {
  TermState s;
  s.cursor_visible = false;
  s.Forget(Size{rows, cols});
  return s;
}

inline Grid Rows(const std::vector<std::string>& rows, std::uint8_t fg, std::uint8_t bg) {
  Grid g(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (std::size_t r = 0; r < rows.size(); ++r) g.Text(static_cast<int>(r), 0, rows[r], fg, bg);
  return g;
}

// Selected pairs in reverse video, the access-letter colour underlined.
inline MonoStyles Styles() {
  MonoStyles m{};
  m[15 * 16 + 0] = attr::kReverse;
  m[4 * 16 + 7] = attr::kUnderline;
  m[4 * 16 + 0] = attr::kReverse | attr::kUnderline;
  m[8 * 16 + 7] = attr::kDim;  // disabled
  return m;
}

}  // namespace hs::renderer_test
