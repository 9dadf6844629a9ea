#pragma once
// The character-cell screen the toolkit draws on: CP437 codes in 16 colours.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hs {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

struct Size {
  int rows = 25;
  int cols = 80;
  bool operator==(const Size&) const = default;
};

class Grid {
 public:
  Grid() = default;
  Grid(int rows, int cols) { Resize(rows, cols); }

  // Every cell is damaged afterwards.
  void Resize(int rows, int cols, Cell fill = {}) {
    rows_ = rows < 0 ? 0 : rows;
    cols_ = cols < 0 ? 0 : cols;
    cells_.assign(static_cast<std::size_t>(rows_) * cols_, fill);
    damage_lo_.assign(static_cast<std::size_t>(rows_), 0);
    damage_hi_.assign(static_cast<std::size_t>(rows_), cols_);
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Size size() const { return {rows_, cols_}; }
  bool Contains(int r, int c) const { return r >= 0 && c >= 0 && r < rows_ && c < cols_; }
  Cell& at(int r, int c) { return cells_[static_cast<std::size_t>(r) * cols_ + c]; }
  const Cell& at(int r, int c) const { return cells_[static_cast<std::size_t>(r) * cols_ + c]; }
  // Writes clip silently: windows may lie partly off screen.
  void Put(int r, int c, std::uint8_t ch, std::uint8_t fg, std::uint8_t bg) {
    if (Contains(r, c)) at(r, c) = Cell{ch, fg, bg};
  }
  void Text(int r, int c, const std::string& cp437, std::uint8_t fg, std::uint8_t bg) {
    for (std::size_t i = 0; i < cp437.size(); ++i)
      Put(r, c + static_cast<int>(i), static_cast<std::uint8_t>(cp437[i]), fg, bg);
  }
  void Fill(int r, int c, int h, int w, Cell cell) {
    const int x0 = c < 0 ? 0 : c, x1 = c + w > cols_ ? cols_ : c + w;
    for (int y = r < 0 ? 0 : r; y < r + h && y < rows_; ++y)
      for (int x = x0; x < x1; ++x) at(y, x) = cell;
  }
  // The CP437 codes of one row segment, for tests and screenshots.
  std::string RowText(int r, int c = 0, int n = -1) const {
    std::string s;
    if (r < 0 || r >= rows_) return s;
    if (n < 0) n = cols_ - c;
    for (int x = c; x < c + n && x < cols_; ++x) s.push_back(static_cast<char>(at(r, x).ch));
    return s;
  }
  // Damage: the cells that may differ from the grid as last presented, one span of columns a row.
  // Whoever changes cells marks them; a display compares only those with what it shows.
  void Damage(int r, int c, int h, int w) {
    for (int y = r < 0 ? 0 : r; y < r + h && y < rows_; ++y) {
      const auto i = static_cast<std::size_t>(y);
      const int lo = c < 0 ? 0 : c, hi = c + w > cols_ ? cols_ : c + w;
      if (lo >= hi) return;
      if (damage_lo_[i] >= damage_hi_[i]) {
        damage_lo_[i] = lo;
        damage_hi_[i] = hi;
      } else {
        if (lo < damage_lo_[i]) damage_lo_[i] = lo;
        if (hi > damage_hi_[i]) damage_hi_[i] = hi;
      }
    }
  }
  void ClearDamage() {
    damage_lo_.assign(static_cast<std::size_t>(rows_), 0);
    damage_hi_.assign(static_cast<std::size_t>(rows_), 0);
  }
  // The damaged columns [first, second) of a row; empty where nothing changed.
  std::pair<int, int> DamagedSpan(int r) const {
    return {damage_lo_[static_cast<std::size_t>(r)], damage_hi_[static_cast<std::size_t>(r)]};
  }
  // Takes next's cells; its damage adds to what this grid has not yet had shown. Outside its
  // damage next is as it was, so only the damaged spans are copied: a second's few changed
  // cells do not cost a copy of the screen.
  void Update(const Grid& next) {
    if (next.size() != size()) {
      *this = next;
      return;
    }
    for (int r = 0; r < rows_; ++r) {
      const auto [lo, hi] = next.DamagedSpan(r);
      if (lo >= hi) continue;
      const std::size_t from = static_cast<std::size_t>(r) * cols_;
      std::copy(next.cells_.begin() + static_cast<std::ptrdiff_t>(from + lo),
                next.cells_.begin() + static_cast<std::ptrdiff_t>(from + hi),
                cells_.begin() + static_cast<std::ptrdiff_t>(from + lo));
      Damage(r, lo, 1, hi - lo);
    }
  }
  // The same cells, whatever their damage.
  bool operator==(const Grid& o) const { return rows_ == o.rows_ && cols_ == o.cols_ && cells_ == o.cells_; }

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<Cell> cells_;
  std::vector<int> damage_lo_, damage_hi_;
};

}  // namespace hs
