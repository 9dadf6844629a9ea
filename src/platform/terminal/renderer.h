#pragma once
// Turns what a terminal shows into the next grid: capabilities, the screen as shown and the grid
// wanted go in; the bytes to send come out, and the screen state moves on. No I/O, no terminfo
// look-ups: everything about the terminal is in TerminalCaps.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/display.h"
#include "platform/terminal/grid.h"
#include "platform/terminal/terminal_caps.h"

namespace hs {

// A cell as the terminal shows it: the code, the terminal's colour numbers (-1: default) and
// attributes.
struct Look {
  std::uint8_t ch = 0;
  std::int8_t fg = -1, bg = -1;
  std::uint8_t attrs = 0;
  bool operator==(const Look&) const = default;
};

// The attributes each colour pair (fg * 16 + bg) shows with on a terminal without colours.
using MonoStyles = std::array<std::uint8_t, 256>;

// The terminal's parameterised strings as used so far, each worked out once: cursor moves by
// position or distance, erasures and repeats by count.
struct MoveCache {
  // The capabilities they come from and the width, compared at every update without a copy.
  int made_for_cols = -1;
  std::array<std::string, 7> made_for;
  std::vector<std::vector<std::string>> cup;  // by row, then column
  std::vector<std::string> cuf, cub, hpa, ech, ich, rep;
  // Starts afresh when the capabilities or the width differ from the last ones.
  void For(const TerminalCaps& caps, int cols);
};

namespace render {
// A row's changed cells from..to-1.
struct Run {
  int r, from, to;
};
}  // namespace render

// The terminal as far as our own output has set it.
struct TermState {
  Size size{0, 0};
  Size grid{0, 0};          // the size of the grid last rendered
  std::vector<Look> cells;  // row-major over size; kUnknown where not known
  bool clear_first = true;  // nothing on screen is known: start with a clear
  int row = -1, col = -1;   // the cursor, -1 where unknown
  Look pen;                 // colours and attributes set, when pen_known
  bool pen_known = false;
  bool in_acs = false;
  bool cursor_visible = true;
  // Each colour pair's look (fg * 16 + bg), kept while the colours and styles it was made for
  // stay the same.
  std::array<Look, 256> looks{};
  int looks_colors = -1;  // the colours the table is for; -1: not made yet
  MonoStyles looks_mono{};
  MoveCache moves;
  // An update's changed runs: kept, so that an update of a few cells allocates nothing.
  std::vector<render::Run> runs;

  // Every cell unknown, at this size, and the cursor too: after a resize or a notice.
  void Forget(Size s);
  const Look& at(int r, int c) const { return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(size.cols) + static_cast<std::size_t>(c)]; }
  Look& at(int r, int c) { return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(size.cols) + static_cast<std::size_t>(c)]; }
};

// The bytes that make the terminal show `grid` (clipped to the terminal) with the cursor there,
// or hidden. Only the grid's damaged cells are compared with the screen, unless the screen was
// cleared or the grid's size changed since the last grid. `mono` says which attributes stand in for colours on a terminal without them.
std::string Render(const TerminalCaps& caps, TermState& state, const Grid& grid, std::optional<CursorPos> cursor,
                   const MonoStyles* mono = nullptr);
// The same, appended to out: an update goes into the output buffer without a string of its own.
void RenderTo(std::string& out, const TerminalCaps& caps, TermState& state, const Grid& grid,
              std::optional<CursorPos> cursor, const MonoStyles* mono = nullptr);

// A cleared screen with these lines centred in it; the next Render starts afresh.
std::string RenderNotice(const TerminalCaps& caps, TermState& state, const std::vector<std::string>& lines);

// Default attributes, the normal character set and the cursor shown: for handing the terminal back.
std::string RenderRelease(const TerminalCaps& caps, TermState& state);

}  // namespace hs
