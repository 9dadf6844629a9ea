// The renderer's frames replayed on a model terminal: random edits on every capability set, with
// and without damage tracking, must show the grid, never scroll and send nothing unknown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/renderer.h"

#include "renderer_fixture.h"

namespace hs {
namespace {

using namespace renderer_test;

// Just enough of a terminal for the fixture's capability sets, wrapping as am and xenl say: a
// write at the last column moves on at once without xenl, and scrolls at the bottom-right cell.
class Model {
 public:
  // One cell as the screen shows it. -1 is the terminal's default colour, which SGR 0 brings back,
  // so a new Model starts as a blank screen with nothing set.
  struct VCell {
    std::string glyph = " ";
    int fg = -1, bg = -1;
    std::uint8_t attrs = 0;
    bool acs = false;
  };
  Model(int rows, int cols, const TerminalCaps& caps)
      : rows_(rows), cols_(cols), am_(caps.am), xenl_(caps.xenl), cells_(static_cast<std::size_t>(rows * cols)) {}
  const VCell& at(int r, int c) const { return cells_[static_cast<std::size_t>(r * cols_ + c)]; }
  // Latched by the first scroll and never reset. The cells are not moved, so after a scroll they
  // no longer tell what a real terminal would show.
  bool scrolled = false;
  std::vector<std::string> unknown;

  // Replays one frame. Cursor, pen, character set and the repeatable glyph carry over to the next
  // call, but an escape sequence must be whole within one string.
  void Feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      // A move, a colour or a shift ends the chance to repeat the last glyph. REP begins with ESC
      // as well, so it has to be recognised here before last_ is cleared.
      if (b < 0x20 && !IsRep(s, i)) last_.clear();
      if (b == 0x1b && i + 2 < s.size() && s[i + 1] == '(') {
        g0_ = s[i + 2];
        i += 2;
      } else if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?')) ++j;
        // Without a final byte the sequence has no meaning, so the rest of the frame is dropped
        // and the test fails on the entry in unknown.
        if (j >= s.size()) return unknown.push_back("cut CSI");
        Csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j;
      } else if (b == 0x0e || b == 0x0f) {
        shifted_ = b == 0x0e;
      } else if (b == '\r') {
        Go(row_, 0);
      } else if (b == '\n') {
        if (row_ == rows_ - 1) scrolled = true;
        Go(row_ + 1, col_);
      } else if (b == '\b') {
        Go(row_, col_ - 1);
      } else if (b < 0x20) {
        unknown.push_back("control " + std::to_string(b));
      } else {
        // The lead byte gives the UTF-8 length, so that one character fills one cell: a box line
        // starting with 0xE2 takes three bytes.
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        Print(s.substr(i, len));
        i += len - 1;
      }
    }
  }

 private:
  // Positions are clamped as a terminal does it, and every move cancels a wrap that is waiting.
  void Go(int r, int c) {
    row_ = std::clamp(r, 0, rows_ - 1);
    col_ = std::clamp(c, 0, cols_ - 1);
    pending_ = false;
  }
  // Whether a REP (CSI digits b) starts at i.
  static bool IsRep(const std::string& s, std::size_t i) {
    if (s.compare(i, 2, "\x1b[") != 0) return false;
    std::size_t j = i + 2;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    return j < s.size() && s[j] == 'b';
  }
  void Print(const std::string& glyph) {
    last_ = glyph;
    // With xenl the wrap happens only now, when another glyph follows the one in the last column.
    // A frame may therefore fill the bottom-right cell without scrolling, provided nothing is
    // printed after it.
    if (pending_) {
      if (row_ == rows_ - 1) scrolled = true;
      Go(row_ + 1, 0);
    }
    const bool acs = (shifted_ ? '0' : g0_) == '0';
    cells_[static_cast<std::size_t>(row_ * cols_ + col_)] = VCell{glyph, fg_, bg_, attrs_, acs};
    if (col_ < cols_ - 1) {
      ++col_;
    } else if (am_ && xenl_) {
      pending_ = true;
    } else if (am_) {
      if (row_ == rows_ - 1) scrolled = true;
      Go(row_ + 1, 0);
    }
  }
  // Erasing leaves the current background but no foreground or attributes. A blank that must show
  // reversed or underlined therefore has to be printed; erasing it would fail in Difference.
  void Blank(int c) { cells_[static_cast<std::size_t>(row_ * cols_ + c)] = VCell{" ", -1, bg_, 0, false}; }
  void Csi(const std::string& params, char f) {
    std::vector<int> p;
    // The bound is inclusive so that an empty field counts as 0: "" gives {0}, and "0;7" gives {0,
    // 7}.
    for (std::size_t k = 0; k <= params.size();) {
      std::size_t e = params.find(';', k);
      if (e == std::string::npos) e = params.size();
      p.push_back(e > k ? std::stoi(params.substr(k, e - k)) : 0);
      k = e + 1;
    }
    // For moves and counts a missing or zero parameter means 1. SGR reads p directly, because
    // there 0 is the reset.
    auto n = [&](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
    switch (f) {
      case 'H': Go(n(0) - 1, n(1) - 1); break;
      case 'C': Go(row_, col_ + n(0)); break;
      case 'D': Go(row_, col_ - n(0)); break;
      case 'G': Go(row_, n(0) - 1); break;
      case 'X': for (int c = col_; c < std::min(cols_, col_ + n(0)); ++c) Blank(c); break;
      case 'K': for (int c = col_; c < cols_; ++c) Blank(c); break;
      case 'b': {
        // Only right after the character it repeats; libvterm takes a repeat that ends on the
        // last column as one waiting to wrap, so that is refused too.
        if (last_.empty()) return unknown.push_back("REP after no character");
        const std::string glyph = last_;
        for (int k = 0; k < n(0); ++k) Print(glyph);
        // On nine columns, a glyph in column 0 and seven repeats leave col_ at 8 with no wrap
        // waiting, and that is reported.
        if (col_ == cols_ - 1 && !pending_) unknown.push_back("REP onto the last column");
        break;
      }
      case 'J':
        for (int r = row_; r < rows_; ++r)
          for (int c = r == row_ ? col_ : 0; c < cols_; ++c) cells_[static_cast<std::size_t>(r * cols_ + c)] = VCell{" ", -1, bg_};
        break;
      case '@': {
        const int k = std::min(n(0), cols_ - col_);
        auto row = cells_.begin() + row_ * cols_;
        // The last k cells of the row come round to the cursor and are then blanked, so what was
        // pushed over the right edge is lost and the rest has moved k to the right.
        std::rotate(row + col_, row + cols_ - k, row + cols_);
        for (int c = col_; c < col_ + k; ++c) Blank(c);
        break;
      }
      case 'm':
        for (int v : p) {
          if (v == 0) fg_ = bg_ = -1, attrs_ = 0;
          else if (v == 1) attrs_ |= attr::kBold;
          else if (v == 4) attrs_ |= attr::kUnderline;
          else if (v == 7) attrs_ |= attr::kReverse;
          else if (v == 22) attrs_ &= static_cast<std::uint8_t>(~attr::kBold);
          else if (v >= 30 && v <= 37) fg_ = v - 30;
          else if (v >= 40 && v <= 47) bg_ = v - 40;
          else if (v >= 90 && v <= 97) fg_ = v - 82;
          else if (v >= 100 && v <= 107) bg_ = v - 92;
          else if (v != 10) unknown.push_back("SGR " + std::to_string(v));
        }
        break;
      case 'h': case 'l': break;  // the cursor's visibility
      default: unknown.push_back(std::string("CSI ") + params + f);
    }
  }

  int rows_, cols_;
  bool am_, xenl_;
  std::vector<VCell> cells_;
  // Cursor and pen. Colours are in the terminal's numbering, 0 to 15, with the bright ones from 8:
  // SGR 91 is stored as 9.
  int row_ = 0, col_ = 0, fg_ = -1, bg_ = -1;
  std::uint8_t attrs_ = 0;
  bool pending_ = false, shifted_ = false;
  char g0_ = 'B';
  std::string last_;  // the character a REP would repeat; empty after anything else
};

// The first cell where the model differs from the grid as the capabilities show it, or "".
std::string Difference(const Model& m, const Grid& g, const TerminalCaps& caps, const MonoStyles& mono, bool skip_corner) {
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols(); ++c) {
      if (skip_corner && r == g.rows() - 1 && c == g.cols() - 1) continue;
      const Cell& want = g.at(r, c);
      const Model::VCell& got = m.at(r, c);
      const std::string where = std::to_string(r) + "," + std::to_string(c) + ": ";
      int fg = -1, bg = -1;
      // The style table is indexed by foreground times 16 plus background. It counts only for a
      // set without colours; otherwise the folded colours and their bold replace it.
      std::uint8_t attrs = mono[static_cast<std::size_t>(want.fg * 16 + want.bg)];
      if (caps.colors) {
        const ShownColours sc = FoldColours(caps.colors, want.fg, want.bg);
        fg = sc.fg, bg = sc.bg, attrs = sc.bold ? attr::kBold : 0;
      }
      const std::uint8_t shows_on_blank = attrs & (attr::kReverse | attr::kUnderline);
      if (got.bg != bg) return where + "background";
      // A blank shows neither its foreground nor bold, so the renderer is free to leave those as
      // they are. Reverse and underline do show and must match.
      if (want.ch == ' ') {
        if (got.glyph != " " || (got.attrs & (attr::kReverse | attr::kUnderline)) != shows_on_blank) return where + "blank";
        continue;
      }
      if (got.fg != fg || got.attrs != attrs) return where + "foreground or attributes";
      // The character set counts too: a plain "q" and the line-drawing "q" are the same byte but
      // look different.
      if (got.glyph != caps.glyph[want.ch] || got.acs != caps.glyph_acs[want.ch]) return where + "glyph";
    }
  }
  return "";
}

TEST(RendererTest, EveryFrameShowsOnTheModelTerminal) {
  struct Set {
    const char* name;
    TerminalCaps caps;
    // Set where the bottom-right cell cannot be written without a scroll, so Difference leaves it
    // out.
    bool corner_unreachable;
  };
  const Set sets[] = {
      {"xterm line drawing", Xterm(), false}, {"xterm UTF-8", Xterm(true, false), false},
      {"xterm without UTF-8", Xterm(false), false}, {"ansi", Ansi(), false},
      {"ansi without ich", Ansi(false), true}, {"vt100", Vt100(), false},
      {"xterm with rep", XtermRep(), false}, {"xterm UTF-8 with rep", XtermRep(true, false), false},
  };
  const MonoStyles mono = Styles();
  const std::string glyphs = "Ab9 .\xB3\xC4\xDA\xBF\xCD\xBA\xB1\xB0\x82\x10";
  for (const Set& set : sets) for (const bool tracked : {false, true}) {
    // Tracked: the grid says which cells it changed, as the toolkit's does.
    std::mt19937 rng(11);
    // The generator is seeded anew for each set and each tracking mode, and no draw depends on
    // either, so all of them replay the same edits and a failing step can be reproduced.
    auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int rows = 5, cols = 9;
    Grid g(rows, cols);
    TermState s = Fresh(rows, cols);
    Model m(rows, cols, set.caps);
    for (int step = 0; step < 300; ++step) {
      // One to three edits go into a frame, and later ones may overwrite earlier ones before the
      // renderer sees them.
      for (int k = rnd(3) + 1; k > 0; --k) {
        const std::uint8_t colours[] = {0, 7, 15, 1, 9, 4, 11};
        const auto fg = colours[rnd(7)], bg = colours[rnd(7)];
        const int r = rnd(rows), c = rnd(cols);
        if (rnd(3) == 0) {
          // The area may overrun the grid: from row 4 with height 3 it asks for rows 4 to 6 of a
          // grid that ends at row 4.
          const int h = rnd(3) + 1, w = rnd(2) ? cols : rnd(4) + 1;
          g.Fill(r, c, h, w, Cell{' ', fg, bg});
          g.Damage(r, c, h, w);
        } else {
          // Half the draws force the last row and half the last column, so about one glyph in
          // three lands on the bottom-right cell, where wrapping and scrolling matter.
          const int pr = rnd(2) ? r : rows - 1, pc = rnd(2) ? c : cols - 1;
          g.Put(pr, pc, static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(rnd(int(glyphs.size())))]), fg, bg);
          g.Damage(pr, pc, 1, 1);
        }
        // Runs of one look, for the repeats.
        if (rnd(4) == 0) {
          // At most cols - from cells, so a run ends at the row's edge at the latest.
          const int from = rnd(cols), n = rnd(cols - from) + 1;
          const auto ch = static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(rnd(int(glyphs.size())))]);
          for (int k = 0; k < n; ++k) g.Put(r, from + k, ch, fg, bg);
          g.Damage(r, from, 1, n);
        }
      }
      m.Feed(Render(set.caps, s, g, std::nullopt, &mono));
      // Only after Render, which reads the damage. In the untracked runs it is never cleared.
      if (tracked) g.ClearDamage();
      const std::string how = std::string(set.name) + (tracked ? ", damage tracked" : "") + ", step " + std::to_string(step);
      // An assertion ends the test at the first bad frame. Grid, state and model are kept from
      // step to step, so later differences would only be echoes of it.
      ASSERT_EQ(Difference(m, g, set.caps, mono, set.corner_unreachable), "") << how;
      ASSERT_FALSE(m.scrolled) << how;
      ASSERT_TRUE(m.unknown.empty()) << how << ": " << m.unknown.front();
    }
  }
}

}  // namespace
}  // namespace hs
