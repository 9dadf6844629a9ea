// The least bytes each update could take: the screen before and after it, replayed from the
// program's own output, and the cheapest way an encoder that knows xterm-256color's
// capabilities and the colours in effect could turn the one into the other.
#include "bench/bench.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

namespace hs::bench {

namespace {

// A colour as sent: -1 the default, else its palette index (the 256 entries, or RGB as 256+).
struct Shade {
  int fg = -1, bg = -1;
  bool bold = false, reverse = false, underline = false;
  bool operator==(const Shade&) const = default;
};

struct VCell {
  std::string text;
  Shade shade;
};

int ColourOf(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return 256 + (c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue);
}

std::string Utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The program's output fed to an emulator of its own, read back cell by cell.
class Replay {
 public:
  Replay(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    state_ = vterm_obtain_state(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Replay() { vterm_free(vt_); }
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  void Feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  std::vector<VCell> Cells() const {
    std::vector<VCell> out(static_cast<std::size_t>(rows_ * cols_));
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < cols_; ++c) {
        VTermScreenCell x;
        VCell& v = out[static_cast<std::size_t>(r * cols_ + c)];
        if (!vterm_screen_get_cell(screen_, VTermPos{r, c}, &x)) continue;
        v.text = x.chars[0] == 0 || x.chars[0] == static_cast<std::uint32_t>(-1) ? " " : Utf8(x.chars[0]);
        v.shade = Shade{ColourOf(x.fg, false), ColourOf(x.bg, true), x.attrs.bold != 0, x.attrs.reverse != 0,
                        x.attrs.underline != 0};
      }
    return out;
  }
  void Cursor(int& row, int& col) const {
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    row = p.row;
    col = p.col;
  }
  Shade Pen() const {
    VTermValue fg, bg, bold;
    vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &bg);
    vterm_state_get_penattr(state_, VTERM_ATTR_BOLD, &bold);
    return Shade{ColourOf(fg.color, false), ColourOf(bg.color, true), bold.boolean != 0, false, false};
  }

 private:
  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
};

std::size_t Digits(int n) {
  std::size_t d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

std::size_t ParamLength(int colour, bool background) {
  if (colour < 0 || colour < 8) return 2;          // 39 / 49, 3N / 4N
  if (colour < 16) return background ? 3 : 2;      // 9N / 10N
  if (colour < 256) return 5 + Digits(colour);     // 38;5;N
  return 16;                                       // 38;2;R;G;B at its usual length
}

// What xterm-256color draws through the line-drawing set in one byte.
bool LineDrawn(const std::string& text) {
  static const char* const kSet[] = {"│", "┤", "┐", "└", "┴", "┬", "├", "─", "┼", "┘", "┌", "▒"};
  for (const char* s : kSet)
    if (text == s) return true;
  return false;
}

bool Blank(const VCell& c) { return c.text == " "; }

// Cells that look the same: a blank shows only its background, unless reversed or underlined.
bool Alike(const VCell& a, const VCell& b) {
  if (a.text != b.text || a.shade.bg != b.shade.bg || a.shade.reverse != b.shade.reverse ||
      a.shade.underline != b.shade.underline)
    return false;
  if (Blank(a) && !a.shade.reverse) return true;
  return a.shade.fg == b.shade.fg && a.shade.bold == b.shade.bold;
}

struct State {
  int row, col;  // -1: unknown
  Shade pen;
  int acs;  // 0 text, 1 line drawing, -1 either (the first switch is free)
};

class Encoder {
 public:
  Encoder(const std::vector<VCell>& after, int cols) : after_(after), cols_(cols) {}

  // The shortest SGR from the pen to what the cell needs; the pen moves on.
  std::size_t Sgr(Shade& pen, const VCell& cell) const {
    Shade to = cell.shade;
    const bool fg_shows = !Blank(cell) || to.reverse;
    if (!fg_shows) {
      to.fg = pen.fg;
      to.bold = pen.bold;
    }
    if (to == pen) return 0;
    std::size_t n = 0, k = 0;
    auto add = [&](std::size_t len) { n += len, ++k; };
    if (to.bold != pen.bold) add(to.bold ? 1 : 2);
    if (to.reverse != pen.reverse) add(to.reverse ? 1 : 2);
    if (to.underline != pen.underline) add(to.underline ? 1 : 2);
    if (to.fg != pen.fg) add(ParamLength(to.fg, false));
    if (to.bg != pen.bg) add(ParamLength(to.bg, true));
    std::size_t changes = 2 + n + k;  // ESC [ p;p m
    // Or a reset and whatever is not the default.
    std::size_t r = 1, rk = 1;
    if (to.bold) r += 1, ++rk;
    if (to.reverse) r += 1, ++rk;
    if (to.underline) r += 1, ++rk;
    if (to.fg >= 0) r += ParamLength(to.fg, false), ++rk;
    if (to.bg >= 0) r += ParamLength(to.bg, true), ++rk;
    const std::size_t reset = 2 + r + rk;
    pen = to;
    return std::min(changes, reset);
  }

  std::size_t Glyph(State& s, const VCell& cell) const {
    if (Blank(cell)) return 1;
    const int want = LineDrawn(cell.text) ? 1 : 0;
    std::size_t n = want ? 1 : cell.text.size();
    if (s.acs >= 0 && s.acs != want) n += 3;  // ESC ( 0 or ESC ( B
    s.acs = want;
    return n;
  }

  // The cheapest way to the cell, by moves or by writing the cells on the way again.
  std::size_t Move(const State& s, int r, int c) const {
    if (s.row == r && s.col == c) return 0;
    std::size_t best = c == 0 ? (r == 0 ? 3 : 3 + Digits(r + 1)) : 4 + Digits(r + 1) + Digits(c + 1);  // CUP
    if (s.row < 0 || s.col < 0) return best;
    // Horizontal: HPA, CR, CUF, CUB and backspace.
    auto horizontal = [&](int from) -> std::size_t {
      if (from == c) return 0;
      std::size_t h = c == 0 ? 1 : 3 + (c == 0 ? 0 : Digits(c + 1));
      if (c > from) h = std::min(h, c - from == 1 ? std::size_t{3} : 3 + Digits(c - from));
      if (c < from) h = std::min(h, from - c == 1 ? std::size_t{1} : 3 + Digits(from - c));
      return h;
    };
    if (s.row == r) {
      best = std::min(best, horizontal(s.col));
      if (s.col < c) best = std::min(best, Rewrite(s, r, s.col, c));
      return best;
    }
    // Vertical (CUU, CUD, VPA) and then horizontal; CR LF to the next row's start.
    const int dr = r > s.row ? r - s.row : s.row - r;
    const std::size_t v = std::min(dr == 1 ? std::size_t{3} : 3 + Digits(dr), 3 + Digits(r + 1));
    best = std::min(best, v + horizontal(s.col));
    if (r == s.row + 1 && c == 0) best = std::min<std::size_t>(best, 2);
    return best;
  }

  // Bytes of the unchanged cells from..to-1 written again as they are, where the pen suits.
  std::size_t Rewrite(const State& s, int r, int from, int to) const {
    std::size_t n = 0;
    for (int c = from; c < to; ++c) {
      const VCell& x = At(r, c);
      Shade pen = s.pen;
      if (Sgr(pen, x) != 0) return SIZE_MAX;
      if (!Blank(x) && s.acs >= 0 && s.acs != (LineDrawn(x.text) ? 1 : 0)) return SIZE_MAX;
      n += Blank(x) ? 1 : LineDrawn(x.text) ? 1 : x.text.size();
    }
    return n;
  }

  // A run of changed cells, left to right: blanks erased where shorter, repeats where shorter.
  std::size_t Body(State& s, int r, int from, int to) const {
    std::size_t n = 0;
    for (int c = from; c < to;) {
      const VCell& x = At(r, c);
      n += Sgr(s.pen, x);
      int same = 1;
      while (c + same < to && At(r, c + same).text == x.text && At(r, c + same).shade == x.shade) ++same;
      if (Blank(x)) {
        int k = 1;
        while (c + k < to && Blank(At(r, c + k)) && At(r, c + k).shade.bg == x.shade.bg &&
               At(r, c + k).shade.reverse == x.shade.reverse && At(r, c + k).shade.underline == x.shade.underline)
          ++k;
        std::size_t cost = static_cast<std::size_t>(k);
        const bool last = c + k == to;
        if (!x.shade.reverse && !x.shade.underline) {
          // ECH leaves the cursor where it was, EL too; past them takes a CUF.
          const std::size_t erase = 3 + Digits(k) + (last ? 0 : 3 + Digits(k));
          cost = std::min(cost, erase);
          if (c + k == cols_) cost = std::min<std::size_t>(cost, 3);
        }
        cost = std::min(cost, 1 + (k > 1 ? 3 + Digits(k - 1) : 0));  // a blank and REP
        n += cost;
        if (cost != static_cast<std::size_t>(k) && last && cost < static_cast<std::size_t>(k)) {
          s.col = -2;  // left at the erasure's start or after the repeat: see below
        }
        c += k;
        s.row = r;
        s.col = c;
        continue;
      }
      const std::size_t one = Glyph(s, x);
      n += one;
      if (same > 1) {
        const std::size_t each = LineDrawn(x.text) ? 1 : x.text.size();
        n += std::min(each * static_cast<std::size_t>(same - 1), 3 + Digits(same - 1));
      }
      c += same;
      s.row = r;
      s.col = c;
    }
    if (s.col >= cols_) s.row = s.col = -1;
    return n;
  }

  const VCell& At(int r, int c) const { return after_[static_cast<std::size_t>(r * cols_ + c)]; }

 private:
  const std::vector<VCell>& after_;
  int cols_;
};

struct Span {
  int r, from, to;
};

// The fewest bytes over the orders of the changed runs: every order where there are few, else
// reading order.
std::size_t Cheapest(const Encoder& e, const std::vector<Span>& spans, const State& start) {
  const std::size_t n = spans.size();
  std::size_t best = SIZE_MAX;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::vector<bool> used(n);
  std::vector<std::size_t> path;
  // Depth first, dropping orders that already cost more than the best.
  auto go = [&](auto&& self, const State& s, std::size_t cost) -> void {
    if (cost >= best) return;
    if (path.size() == n) {
      best = cost;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (used[i]) continue;
      State t = s;
      const Span& sp = spans[i];
      std::size_t c = cost + e.Move(t, sp.r, sp.from);
      t.row = sp.r;
      t.col = sp.from;
      c += e.Body(t, sp.r, sp.from, sp.to);
      used[i] = true;
      path.push_back(i);
      self(self, t, c);
      path.pop_back();
      used[i] = false;
    }
  };
  if (n <= 7) {
    go(go, start, 0);
    return best;
  }
  State s = start;
  std::size_t cost = 0;
  for (const Span& sp : spans) {
    cost += e.Move(s, sp.r, sp.from);
    s.row = sp.r;
    s.col = sp.from;
    cost += e.Body(s, sp.r, sp.from, sp.to);
  }
  return cost;
}

}  // namespace

std::vector<std::size_t> UpdateFloors(const std::string& log, const std::vector<std::pair<std::size_t, std::size_t>>& updates,
                                      int rows, int cols) {
  std::vector<std::size_t> out;
  Replay replay(rows, cols);
  std::size_t fed = 0;
  for (auto [begin, end] : updates) {
    if (begin < fed || end > log.size()) break;
    replay.Feed(log.substr(fed, begin - fed));
    const std::vector<VCell> before = replay.Cells();
    State start{};
    replay.Cursor(start.row, start.col);
    start.pen = replay.Pen();
    start.acs = -1;
    replay.Feed(log.substr(begin, end - begin));
    fed = end;
    const std::vector<VCell> after = replay.Cells();
    std::vector<Span> spans;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols;) {
        auto changed = [&](int x) {
          const std::size_t i = static_cast<std::size_t>(r * cols + x);
          return !Alike(before[i], after[i]);
        };
        if (!changed(c)) {
          ++c;
          continue;
        }
        int e = c + 1;
        while (e < cols && changed(e)) ++e;
        spans.push_back(Span{r, c, e});
        c = e;
      }
    Encoder enc(after, cols);
    std::size_t floor = spans.empty() ? 0 : Cheapest(enc, spans, start);
    out.push_back(floor);
  }
  return out;
}

}  // namespace hs::bench
