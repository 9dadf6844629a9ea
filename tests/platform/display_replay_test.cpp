// The full-screen display on every kind of terminal it supports: a long run of random edits to
// a window screen, each frame replayed and compared with the grid, and the terminal left as found.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "display_fixture.h"

namespace hs {
namespace {

using namespace display_test;

class DisplayReplay : public ::testing::TestWithParam<TermConfig> {};

TEST_P(DisplayReplay, ScreenMatchesEveryPresentedGrid) {
  const TermConfig& cfg = GetParam();
  DisplayOnPty d(cfg);
  EXPECT_TRUE(d.term.alt_screen);
  EXPECT_TRUE(d.term.mouse && d.term.sgr_mouse);
  EXPECT_TRUE(d.term.meta_escape);
  Grid g = WindowGrid();
  std::mt19937 rng(7);
  auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string glyphs = std::string("AbZ09 .,\x82\x8E\xA4\xB0\xB1\xB2\xB3\xBA\xC4\xC5\xCD\xC9\xDB\x10\x1E\x01\xFE\xF8\xFF") + '\0';
  for (int step = 0; step < 150; ++step) {
    for (int edits = rnd(4) + 1; edits > 0; --edits) {
      const int r = rnd(25), c = rnd(80);
      // Few colours, so that runs of equal attributes, and gaps between them, are common.
      const std::uint8_t palette[] = {0, 7, 15, 1, 9};
      const std::uint8_t fg = rnd(4) ? palette[rnd(5)] : static_cast<std::uint8_t>(rnd(16));
      const std::uint8_t bg = rnd(4) ? palette[rnd(5)] : static_cast<std::uint8_t>(rnd(16));
      auto glyph = [&] { return static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(rnd(int(glyphs.size())))]); };
      switch (rnd(4)) {
        case 0: {  // a label
          std::string text;
          for (int k = rnd(20) + 1; k > 0; --k) text.push_back(static_cast<char>(glyph()));
          g.Text(r, c, text, fg, bg);
          break;
        }
        case 1:  // a cleared area, sometimes running to the right edge
          g.Fill(r, c, rnd(5) + 1, rnd(2) ? 80 : rnd(30) + 1, Cell{' ', fg, bg});
          break;
        case 2:  // scattered cells along a row, with short unchanged gaps between them
          for (int x = c; x < 80; x += rnd(4) + 2) g.Put(r, x, glyph(), fg, bg);
          break;
        default: {  // a single cell, often at an edge
          const int rows[] = {r, 0, 24}, cols[] = {c, 0, 1, 79};
          g.Put(rows[rnd(3)], cols[rnd(4)], glyph(), fg, bg);
        }
      }
    }
    std::optional<CursorPos> cursor;
    if (rnd(3) == 0) cursor = CursorPos{rnd(25), rnd(80)};
    d.display->Present(g, cursor);
    d.Replay();
    ASSERT_EQ(Compare(d.term, g, cfg), "") << "step " << step;
    ASSERT_TRUE(d.term.unknown.empty()) << d.term.unknown.front();
    ASSERT_FALSE(d.term.scrolled) << "step " << step;
    ASSERT_EQ(d.term.cursor_visible, cursor.has_value()) << "step " << step;
    if (cursor) {
      EXPECT_EQ(d.term.row, cursor->row);
      EXPECT_EQ(d.term.col, cursor->col);
    }
  }
  d.display->Shutdown();
  d.Replay();
  EXPECT_FALSE(d.term.alt_screen);
  EXPECT_FALSE(d.term.mouse || d.term.sgr_mouse);
  EXPECT_FALSE(d.term.meta_escape);
  EXPECT_TRUE(d.term.cursor_visible);
}

INSTANTIATE_TEST_SUITE_P(Terminals, DisplayReplay, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hs
