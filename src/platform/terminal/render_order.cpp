// The order an update's runs are drawn in, and the byte costs that choose it.
#include "platform/terminal/render_pass.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

namespace hs::render {

// An update's runs in the order that reaches each for the fewest bytes of moves and colour
// changes: every order where there are few, else each time the cheapest next, the earliest of
// equals.
void Pass::Order(std::vector<Run>& runs) {
  const std::size_t n = runs.size();
  if (n < 2) return;
  if (n > kSearchedRuns) {
    std::vector<Run> done;
    done.reserve(n);
    int row = s_.row, col = s_.col;
    PenState pen = Pen();
    while (!runs.empty()) {
      std::size_t best = 0, best_cost = SIZE_MAX;
      for (std::size_t i = 0; i < runs.size() && best_cost > 0; ++i) {
        PenState p = pen;
        const std::size_t approach = ApproachCost(row, col, p, runs[i]);
        const std::size_t cost = approach + PenCost(p, runs[i].r, runs[i].from);
        if (cost < best_cost) {
          best = i;
          best_cost = cost;
        }
      }
      PenAfter(runs[best], pen);
      End(runs[best], row, col);
      done.push_back(runs[best]);
      runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best));
    }
    runs.swap(done);
    return;
  }
  // Depth first over the orders, dropping any that already cost more than the best found. What
  // each step costs is worked out once: the move from where a run leaves the cursor, or
  // rewriting the cells on the way, and the colour change from the pen it leaves (a run of
  // blanks alone taken as leaving the foreground it found at the start).
  std::array<int, kSearchedRuns + 1> row{}, col{};  // last: the cursor now
  std::array<PenState, kSearchedRuns + 1> after{};
  row[n] = s_.row;
  col[n] = s_.col;
  after[n] = Pen();
  for (std::size_t i = 0; i < n; ++i) {
    End(runs[i], row[i], col[i]);
    after[i] = after[n];
    PenAfter(runs[i], after[i]);
  }
  std::array<std::array<std::size_t, kSearchedRuns>, kSearchedRuns + 1> step{};
  for (std::size_t i = 0; i <= n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      PenState pen = after[i];
      const std::size_t approach = ApproachCost(row[i], col[i], pen, runs[j]);
      step[i][j] = approach + PenCost(pen, runs[j].r, runs[j].from);
    }
  std::array<std::size_t, kSearchedRuns> order{}, best_order{};
  std::array<std::size_t, kSearchedRuns + 1> cost{};  // by depth: the cost so far
  std::array<std::size_t, kSearchedRuns> next{};      // by depth: the next run to try there
  std::size_t best = SIZE_MAX;
  unsigned used = 0;
  std::size_t depth = 0;
  for (;;) {
    if (next[depth] >= n) {
      if (depth == 0) break;
      --depth;
      used &= ~(1u << order[depth]);
      continue;
    }
    const std::size_t i = next[depth]++;
    if (used & (1u << i)) continue;
    const std::size_t c = cost[depth] + step[depth == 0 ? n : order[depth - 1]][i];
    if (c >= best) continue;
    order[depth] = i;
    if (depth + 1 == n) {
      best = c;
      best_order = order;
      continue;
    }
    used |= 1u << i;
    cost[++depth] = c;
    next[depth] = 0;
  }
  std::array<Run, kSearchedRuns> sorted{};
  for (std::size_t k = 0; k < n; ++k) sorted[k] = runs[best_order[k]];
  std::copy(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n), runs.begin());
}

// Bytes to bring the cursor to the run's start: a move, or rewriting a short gap of unchanged
// cells on the way.
std::size_t Pass::ApproachCost(int row, int col, const PenState& pen, const Run& run) const {
  if (row == run.r && col == run.from) return 0;
  const std::size_t move = MoveFrom(row, col, run.r, run.from).size();
  if (row == run.r && col >= 0 && col < run.from) return std::min(move, GapCost(run.r, col, run.from, pen));
  return move;
}

std::size_t Pass::PenCost(PenState& pen, int r, int c) const {
  const Look look = want(r, c);
  const bool blank = IsBlank(look.ch);
  std::size_t cost = PenBytes(pen, look, !blank || AtCaret(r, c));
  if (!blank && caps_.glyph_acs[look.ch] != pen.acs) {
    cost += (pen.acs ? caps_.rmacs : caps_.smacs).size();
    pen.acs = !pen.acs;
  }
  return cost;
}

void Pass::PenAfter(const Run& run, PenState& pen) const {
  // The pen takes the last letter's colours and the last cell's background.
  for (int c = run.to - 1; c >= run.from; --c)
    if (!IsBlank(want(run.r, c).ch)) {
      PenCost(pen, run.r, c);
      break;
    }
  PenCost(pen, run.r, run.to - 1);
}

void Pass::End(const Run& run, int& row, int& col) const {
  row = run.r;
  col = run.to;
  if (col < s_.size.cols) return;
  if (caps_.am && !caps_.xenl && row + 1 < s_.size.rows) {
    ++row;
    col = 0;
  } else {
    row = col = -1;
  }
}

// Bytes of rewriting unchanged cells as they are, or SIZE_MAX where that needs other colours.
std::size_t Pass::GapCost(int r, int from, int to, const PenState& pen) const {
  if (!pen.known) return SIZE_MAX;
  const Look& p = pen.pen;
  std::size_t cost = 0;
  for (int k = from; k < to; ++k) {
    const Look l = want(r, k);
    const bool blank = IsBlank(l.ch);
    if (l.bg != p.bg || (l.attrs & kVisibleOnBlank) != (p.attrs & kVisibleOnBlank)) return SIZE_MAX;
    if (!blank && (l.fg != p.fg || l.attrs != p.attrs || caps_.glyph_acs[l.ch] != pen.acs)) return SIZE_MAX;
    if (blank && (l.attrs & attr::kReverse) && l.fg != p.fg) return SIZE_MAX;
    if (blank && AtCaret(r, k) && (l.fg != p.fg || l.attrs != p.attrs)) return SIZE_MAX;
    cost += caps_.glyph[l.ch].size();
  }
  return cost;
}

}  // namespace hs::render
