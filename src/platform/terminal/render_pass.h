#pragma once
// The renderer's pass over one update: shared by the cell pass (renderer.cpp) and the pen,
// cursor and notice output (render_pen.cpp). Internal to the terminal room.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/renderer.h"
#include "platform/terminal/terminfo_params.h"

namespace hs::render {

// Marks a cell whose contents on screen are not known; no real look matches it.
constexpr Look kUnknown{0, -2, -2, 0xFF};

// Runs of blanks shorter than this are cheaper to write than to erase and then move past.
constexpr int kMinEraseRun = 12;

constexpr std::uint8_t kVisibleOnBlank = attr::kReverse | attr::kUnderline;

inline bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// A look's own mark, never sent: dim asked for where the terminal has neither colours nor dim.
constexpr std::uint8_t kFaded = 0x80;

// The characters that draw rather than write: arrows, shades, lines, blocks.
inline bool IsDrawing(std::uint8_t ch) { return (ch >= 0x10 && ch <= 0x1F) || (ch >= 0xB0 && ch <= 0xDF) || ch == 0xFE; }

inline bool Equivalent(const Look& a, const Look& b) {
  if (a == b) return true;
  // A blank shows only its background, and reverse video or an underline.
  if (a.attrs == 0xFF || b.attrs == 0xFF || !IsBlank(a.ch) || !IsBlank(b.ch)) return false;
  if (a.bg != b.bg || (a.attrs & kVisibleOnBlank) != (b.attrs & kVisibleOnBlank)) return false;
  return !(a.attrs & attr::kReverse) || a.fg == b.fg;
}

// A capability made only of text, %i and %p1%d / %p2%d (every cursor move of the common
// terminals), expanded here: moves are costed by the dozen each update, and the full evaluator
// builds a stack machine for each. False for anything else.
bool PlainParams(const std::string& cap, int a, int b, std::string& out);

inline std::string Tp(const std::string& cap, int a) {
  if (cap.empty()) return std::string();
  std::string out;
  if (PlainParams(cap, a, 0, out)) return out;
  return StripPadding(ExpandParams(cap, {a}).c_str());
}

inline std::string Tp(const std::string& cap, int a, int b) {
  if (cap.empty()) return std::string();
  std::string out;
  if (PlainParams(cap, a, b, out)) return out;
  return StripPadding(ExpandParams(cap, {a, b}).c_str());
}

// Updates with more changed runs than this go in reading order: choosing among them would cost
// more than the bytes it saves.
constexpr std::size_t kMaxChosenRuns = 48;

// Updates with at most this many changed runs are drawn in the order that costs the fewest
// moves and colour changes, found by trying the orders; more are chosen one at a time.
constexpr std::size_t kSearchedRuns = 6;

// The pen, as set or as it would be: for costing orders without writing.
struct PenState {
  Look pen;
  bool known = false;
  bool acs = false;
};

class Pass {
 public:
  // Appends to out.
  Pass(const TerminalCaps& caps, TermState& s, std::string& out) : out(out), caps_(caps), s_(s) {}

  std::string& out;

  void Paint(const Grid& grid, std::optional<CursorPos> cursor, const MonoStyles* mono);
  void Notice(const std::vector<std::string>& lines);
  void ResetPen();
  void ShowCursor(bool on);
  void SetAcs(bool on);

 private:
  Look want(int r, int c) const {
    const Cell& cell = grid_->at(r, c);
    Look l = s_.looks[static_cast<std::size_t>((cell.fg & 15) * 16 + (cell.bg & 15))];
    l.ch = cell.ch;
    if (l.attrs & kFaded) {
      // Without dim a disabled control would look enabled: it keeps its words and loses its
      // frame, arrows and blocks.
      l.attrs &= static_cast<std::uint8_t>(~kFaded);
      if (IsDrawing(l.ch)) l.ch = ' ';
    }
    return l;
  }
  // The VGA cursor takes the colours of its cell: there a blank must carry the field's
  // foreground and intensity, so it is compared whole and written, never erased.
  bool AtCaret(int r, int c) const { return caret_ && caret_->row == r && caret_->col == c; }
  bool Same(int r, int c) const {
    return AtCaret(r, c) ? s_.at(r, c) == want(r, c) : Equivalent(s_.at(r, c), want(r, c));
  }
  void Clear(int rows, int cols);
  void Cells(int rows, int cols);
  void Order(std::vector<Run>& runs);
  void DrawRun(const Run& run);
  std::size_t ApproachCost(int row, int col, const PenState& pen, const Run& run) const;
  // Bytes of the colour and character-set changes writing this cell needs; pen moves on.
  std::size_t PenCost(PenState& pen, int r, int c) const;
  std::size_t PenBytes(PenState& st, const Look& look, bool fg_matters) const;
  // The pen and the cursor a run leaves behind, as far as its cells say.
  void PenAfter(const Run& run, PenState& pen) const;
  void End(const Run& run, int& row, int& col) const;
  std::size_t RepeatRun(int r, int c, int to);
  void DrawCell(int r, int c);
  void Write(int r, int c, const Look& look);
  std::size_t GapCost(int r, int from, int to, const PenState& pen) const;
  PenState Pen() const { return PenState{s_.pen, s_.pen_known, s_.in_acs}; }
  std::size_t EraseRun(int r, int c, int cols);
  void SetPen(const Look& look, bool fg_matters);
  const std::string& MoveString(int r, int c) const { return MoveFrom(s_.row, s_.col, r, c); }
  const std::string& MoveFrom(int row, int col, int r, int c) const;
  const std::string& Param(std::vector<std::string>& cache, const std::string& cap, int n) const;
  void Move(int r, int c);
  void Put(const std::string& s) { out += s; }

  const TerminalCaps& caps_;
  TermState& s_;
  const Grid* grid_ = nullptr;
  bool whole_ = true;  // compare every cell, not only the damaged ones
  std::optional<CursorPos> caret_;
};

}  // namespace hs::render
