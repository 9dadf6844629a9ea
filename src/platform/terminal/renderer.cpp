#include "platform/terminal/renderer.h"

#include "platform/terminal/render_pass.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

namespace hs {
namespace render {

void Pass::Paint(const Grid& grid, std::optional<CursorPos> cursor, const MonoStyles* mono) {
  const MonoStyles no_mono{};
  const MonoStyles& styles = !caps_.colors && mono ? *mono : no_mono;
  if (s_.looks_colors != caps_.colors || s_.looks_mono != styles) {
    s_.looks_colors = caps_.colors;
    s_.looks_mono = styles;
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 16; ++bg) {
        Look& l = s_.looks[static_cast<std::size_t>(fg * 16 + bg)];
        l = Look{};
        if (caps_.colors) {
          const ShownColours sc = FoldColours(caps_.colors, fg, bg);
          l = Look{0, static_cast<std::int8_t>(sc.fg), static_cast<std::int8_t>(sc.bg), sc.bold ? attr::kBold : std::uint8_t{0}};
        } else {
          l.attrs = styles[static_cast<std::size_t>(fg * 16 + bg)];
          // Where the terminal cannot underline, bold marks the letter instead.
          if ((l.attrs & attr::kUnderline) && caps_.smul.empty())
            l.attrs = static_cast<std::uint8_t>((l.attrs & ~attr::kUnderline) | attr::kBold);
          if ((l.attrs & attr::kReverse) && caps_.rev.empty()) l.attrs &= static_cast<std::uint8_t>(~attr::kReverse);
          if ((l.attrs & attr::kDim) && caps_.dim.empty()) l.attrs = static_cast<std::uint8_t>((l.attrs & ~attr::kDim) | kFaded);
        }
      }
    }
  }
  s_.moves.For(caps_, s_.size.cols);
  grid_ = &grid;
  const int rows = std::min(grid.rows(), s_.size.rows);
  const int cols = std::min(grid.cols(), s_.size.cols);
  caret_.reset();
  if (cursor && cursor->row >= 0 && cursor->col >= 0 && cursor->row < rows && cursor->col < cols) caret_ = cursor;
  // A grid of another size leaves no cell of the old one to build on.
  if (grid.size() != s_.grid || s_.cells.size() != static_cast<std::size_t>(s_.size.rows * s_.size.cols)) {
    s_.Forget(s_.size);
    s_.grid = grid.size();
  }
  whole_ = s_.clear_first;
  if (s_.clear_first) Clear(rows, cols);
  Cells(rows, cols);
  if (caret_) {
    Move(caret_->row, caret_->col);
    ShowCursor(true);
  } else {
    ShowCursor(false);
  }
}

void Pass::Clear(int rows, int cols) {
  ResetPen();
  Look fill = kUnknown;
  if (caps_.colors == 0) {
    fill = Look{' ', -1, -1, 0};  // the default attributes are the plain look
  } else if (caps_.bce && rows >= s_.size.rows && cols >= s_.size.cols) {
    // With bce the clear can paint the commonest background, so most blanks cost nothing.
    int count[16] = {};
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        if (IsBlank(want(r, c).ch) && want(r, c).bg >= 0) ++count[want(r, c).bg & 15];
    const int bg = static_cast<int>(std::max_element(std::begin(count), std::end(count)) - std::begin(count));
    if (count[bg] > 0) {
      fill = Look{' ', -1, static_cast<std::int8_t>(bg), 0};
      SetPen(fill, false);
    }
  }
  Put(caps_.clear);
  s_.row = s_.col = 0;
  s_.clear_first = false;
  std::fill(s_.cells.begin(), s_.cells.end(), fill);
}

void Pass::Cells(int rows, int cols) {
  std::vector<Run>& runs = s_.runs;
  runs.clear();
  for (int r = 0; r < rows; ++r) {
    int lo = 0, hi = cols;
    // Outside its damage a grid is as it was last time, which the screen shows already.
    if (!whole_) {
      std::tie(lo, hi) = grid_->DamagedSpan(r);
      // The caret may have moved onto a cell that did not change.
      if (caret_ && caret_->row == r) {
        lo = lo < hi ? std::min(lo, caret_->col) : caret_->col;
        hi = std::max(hi, caret_->col + 1);
      }
      hi = std::min(hi, cols);
    }
    for (int c = lo; c < hi;) {
      if (Same(r, c)) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < hi && !Same(r, end)) ++end;
      runs.push_back(Run{r, c, end});
      c = end;
    }
  }
  if (whole_ || runs.size() > kMaxChosenRuns) {
    for (const Run& run : runs) DrawRun(run);
    return;
  }
  Order(runs);
  for (const Run& run : runs) DrawRun(run);
}

void Pass::DrawRun(const Run& whole) {
  // An erase reaching past an earlier run may have done some of this one.
  Run run = whole;
  while (run.from < run.to && Same(run.r, run.from)) ++run.from;
  while (run.to > run.from && Same(run.r, run.to - 1)) --run.to;
  if (run.from == run.to) return;
  if (s_.row == run.r && s_.col >= 0 && s_.col < run.from &&
      GapCost(run.r, s_.col, run.from, Pen()) < MoveString(run.r, run.from).size())
    for (int c = s_.col; c < run.from; ++c) DrawCell(run.r, c);
  for (int c = run.from; c < run.to;) {
    if (std::size_t n = EraseRun(run.r, c, s_.size.cols)) c += static_cast<int>(n);
    else if (std::size_t m = RepeatRun(run.r, c, run.to)) c += static_cast<int>(m);
    else DrawCell(run.r, c++);
  }
}

// A run of one look drawn once and repeated, where the terminal can and it is shorter. It stops
// short of the last two columns: wrapping stays the plain writes' business, and some emulators
// (libvterm) take a repeat that leaves the cursor on the last column as one waiting to wrap. The
// caret's cell is never part of it, as its blank must be written in the field's colours.
std::size_t Pass::RepeatRun(int r, int c, int to) {
  if (caps_.rep.empty() || AtCaret(r, c)) return 0;
  const Look first = want(r, c);
  int end = c + 1;
  const int last = std::min(to, s_.size.cols - 2);
  while (end < last && !AtCaret(r, end) && want(r, end) == first) ++end;
  const int n = end - c - 1;  // repeats after the first
  if (n < 1) return 0;
  const std::string& again = Param(s_.moves.rep, caps_.rep, n + 1);
  const std::string& glyph = caps_.glyph[first.ch];
  if (again.empty() || again.size() >= glyph.size() * static_cast<std::size_t>(n)) return 0;
  Write(r, c, first);
  Put(again);
  const Look shown = s_.at(r, c);  // as the first was written: a blank takes the pen's foreground
  for (int k = c + 1; k < end; ++k) s_.at(r, k) = shown;
  s_.col = end;
  return static_cast<std::size_t>(end - c);
}

void Pass::DrawCell(int r, int c) {
  const bool last_row = r == s_.size.rows - 1, last_col = c == s_.size.cols - 1;
  if (last_row && last_col && caps_.am && !caps_.xenl) {
    // Writing here would scroll. Write the cell one to the left and push it over with an
    // inserted blank, then redraw that neighbour.
    const std::string insert = !caps_.ich1.empty() ? caps_.ich1 : Param(s_.moves.ich, caps_.ich, 1);
    if (insert.empty() || c == 0) return;
    Write(r, c - 1, want(r, c));
    Move(r, c - 1);
    Put(insert);
    s_.at(r, c) = want(r, c);
    Write(r, c - 1, want(r, c - 1));
    return;
  }
  Write(r, c, want(r, c));
}

void Pass::Write(int r, int c, const Look& look) {
  Move(r, c);
  const bool blank = IsBlank(look.ch);
  SetPen(look, !blank || AtCaret(r, c));
  if (!blank) SetAcs(caps_.glyph_acs[look.ch]);
  Put(caps_.glyph[look.ch]);
  // A blank keeps whatever foreground the pen had: that is what the cell holds now.
  Look shown = look;
  if (blank) {
    shown.fg = s_.pen.fg;
    shown.attrs = s_.pen.attrs;
  }
  s_.at(r, c) = shown;
  if (++s_.col < s_.size.cols) return;
  // Past the last column: with am and without xenl the cursor is at the start of the next row;
  // otherwise it waits to wrap, and where it is depends on the terminal.
  if (caps_.am && !caps_.xenl && r + 1 < s_.size.rows) {
    s_.row = r + 1;
    s_.col = 0;
  } else {
    s_.row = s_.col = -1;
  }
}

std::size_t Pass::EraseRun(int r, int c, int cols) {
  // Erasing fills with the current background only where the terminal has bce.
  if (!caps_.bce || !s_.pen_known || caps_.colors == 0) return 0;
  const Look first = want(r, c);
  if (!IsBlank(first.ch) || (first.attrs & kVisibleOnBlank)) return 0;
  int k = c, last_changed = c;
  while (k < cols && !AtCaret(r, k) && IsBlank(want(r, k).ch) && want(r, k).bg == first.bg &&
         !(want(r, k).attrs & kVisibleOnBlank)) {
    if (!Equivalent(s_.at(r, k), want(r, k))) last_changed = k;
    ++k;
  }
  std::size_t n = 0;
  std::string erase;
  if (k == s_.size.cols && !caps_.el.empty() && k - c > 3) {
    n = static_cast<std::size_t>(k - c);  // to the end of the line
    erase = caps_.el;
  } else if (last_changed - c + 1 >= kMinEraseRun && !caps_.ech.empty()) {
    n = static_cast<std::size_t>(last_changed - c + 1);
    erase = Param(s_.moves.ech, caps_.ech, static_cast<int>(n));
  } else {
    return 0;
  }
  Move(r, c);
  SetPen(first, false);
  Put(erase);
  // Erased cells hold the pen's foreground, at normal intensity on some terminals.
  for (std::size_t i = 0; i < n; ++i) {
    Look& cell = s_.at(r, c + static_cast<int>(i));
    cell = want(r, c + static_cast<int>(i));
    cell.fg = s_.pen.fg;
    cell.attrs = 0;
  }
  return n;  // the cursor stays at c
}

}  // namespace render

using render::kUnknown;
using render::Pass;

void MoveCache::For(const TerminalCaps& caps, int cols) {
  const std::array<const std::string*, 7> from{&caps.cup, &caps.cuf, &caps.cub, &caps.hpa, &caps.ech, &caps.ich, &caps.rep};
  bool same = cols == made_for_cols;
  for (std::size_t i = 0; i < from.size() && same; ++i) same = *from[i] == made_for[i];
  if (same) return;
  *this = MoveCache{};
  made_for_cols = cols;
  for (std::size_t i = 0; i < from.size(); ++i) made_for[i] = *from[i];
}

void TermState::Forget(Size s) {
  size = s;
  cells.assign(static_cast<std::size_t>(std::max(0, s.rows) * std::max(0, s.cols)), kUnknown);
  clear_first = true;
  row = col = -1;
}

void RenderTo(std::string& out, const TerminalCaps& caps, TermState& state, const Grid& grid,
              std::optional<CursorPos> cursor, const MonoStyles* mono) {
  Pass p(caps, state, out);
  p.Paint(grid, cursor, mono);
}

std::string Render(const TerminalCaps& caps, TermState& state, const Grid& grid, std::optional<CursorPos> cursor,
                   const MonoStyles* mono) {
  std::string out;
  RenderTo(out, caps, state, grid, cursor, mono);
  return out;
}

std::string RenderNotice(const TerminalCaps& caps, TermState& state, const std::vector<std::string>& lines) {
  std::string out;
  Pass p(caps, state, out);
  p.Notice(lines);
  return out;
}

std::string RenderRelease(const TerminalCaps& caps, TermState& state) {
  std::string out;
  Pass p(caps, state, out);
  p.ResetPen();
  p.ShowCursor(true);
  return out;
}

}  // namespace hs
