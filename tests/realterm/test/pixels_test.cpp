// The pixel reader the real-terminal checks stand on: a wrong grid, glyph or colour here would
// pass a window that is not there or fail one that is.
#include "realterm/pixels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hs::realterm {
namespace {

constexpr Rgb kBg{0xAA, 0xAA, 0xAA}, kFg{0xFF, 0xFF, 0x55};

// A picture of cells `w` by `h` pixels, all background; Paint draws a cell's ink from rows of
// '#' (the text colour) and '+' (an anti-aliased blend).
struct Canvas {
  int w, h, cols;
  Image img;
  Canvas(int w_, int h_, int cols_) : w(w_), h(h_), cols(cols_) {
    img.width = w * cols;
    img.height = h;
    img.pixels.assign(static_cast<std::size_t>(img.width * img.height), kBg);
  }
  void Paint(int col, const std::vector<std::string>& rows, Rgb ink = kFg) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        Rgb& p = img.pixels[static_cast<std::size_t>(y * img.width + col * w + x)];
        if (c == '#') p = ink;
        if (c == '+') p = {0xFA, 0xFA, 0x5A};  // nearly the text colour
      }
  }
  Grid grid() const { return {0, 0, w, h, cols, 1}; }
};

// Cells of 4x6 pixels, mostly background as a font's are.
const std::vector<std::string> kN = {"....", ".##.", ".#.#", ".#.#", "....", "...."};
const std::vector<std::string> kH = {".#..", ".##.", ".#.#", ".#.#", "....", "...."};

TEST(ContrastTest, MatchesTheWcagRatios) {
  struct Case {
    Rgb a, b;
    double want;
  } cases[] = {
      {{255, 255, 255}, {0, 0, 0}, 21.0},
      {{0, 0, 0}, {255, 255, 255}, 21.0},  // either order
      {VgaPalette()[14], VgaPalette()[7], 2.18},
      {{0xFF, 0xFF, 0x00}, {0xE5, 0xE5, 0xE5}, 1.17},  // xterm's yellow on its colour 7
      {VgaPalette()[7], VgaPalette()[7], 1.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(Contrast(c.a, c.b), c.want, 0.01) << Hex(c.a) << " on " << Hex(c.b);
}

TEST(ColourIndexTest, NamesTheTerminalsOwnTheVgasAndTheCubesColours) {
  std::array<Rgb, 16> xterm = VgaPalette();
  xterm[7] = {0xE5, 0xE5, 0xE5};
  xterm[1] = {0x00, 0x00, 0xEE};
  struct Case {
    Rgb c;
    int want;
  } cases[] = {
      {{0xE5, 0xE5, 0xE5}, 7},  // the terminal's own
      {{0xAA, 0xAA, 0xAA}, 7},  // the VGA's
      {{0xA8, 0xA8, 0xA8}, 7},  // the cube's nearest to it
      {{0x00, 0x00, 0xEE}, 1},
      {{0xAF, 0x00, 0xAF}, 5},
      {{0x80, 0x40, 0xC0}, -1},  // near none
  };
  for (const auto& c : cases) EXPECT_EQ(ColourIndex(c.c, xterm), c.want) << Hex(c.c);
  EXPECT_EQ(NearestCube({0xAA, 0xAA, 0xAA}), (Rgb{0xA8, 0xA8, 0xA8}));
  EXPECT_EQ(NearestCube({0x55, 0x55, 0xFF}), (Rgb{0x5F, 0x5F, 0xFF}));
}

TEST(CellTest, ReadsTheGlyphAndItsColours) {
  Canvas cv(4, 6, 4);
  cv.Paint(0, kN);
  cv.Paint(1, kH);
  // Bold drawn twice a pixel apart spills into the next cell's column 0: alone it is no glyph,
  // and beside a glyph it does not turn n into h.
  cv.Paint(2, {"#...", "#...", "....", "....", "....", "...."});
  cv.Paint(3, {"#...", "###.", "##.#", ".#.#", "....", "...."});
  Atlas atlas;
  atlas.width = 4;
  atlas.Add("n", Look(cv.img, cv.grid(), 0, 0).mask);
  atlas.Add("h", Look(cv.img, cv.grid(), 0, 1).mask);
  std::vector<std::string> text = Text(cv.img, cv.grid(), atlas);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0], "nh n");
  CellLook look = Look(cv.img, cv.grid(), 0, 0);
  EXPECT_EQ(look.bg, kBg);
  ASSERT_TRUE(look.fg.has_value());
  EXPECT_EQ(*look.fg, kFg);
}

TEST(CellTest, TheTextColourIsTheFullOneNotTheCommonerBlend) {
  Canvas cv(4, 6, 1);
  cv.Paint(0, {"+#+.", "+#+.", "+.+.", "....", "....", "...."});
  CellLook look = Look(cv.img, cv.grid(), 0, 0);
  ASSERT_TRUE(look.fg.has_value());
  EXPECT_EQ(*look.fg, kFg);
  Canvas blank(4, 6, 1);
  EXPECT_FALSE(Look(blank.img, blank.grid(), 0, 0).fg.has_value());
}

TEST(PairsTest, GroupsCellsByColoursWithTheVgasContrast) {
  Canvas cv(4, 6, 3);
  cv.Paint(0, kN);
  cv.Paint(1, kH);
  cv.Paint(2, kN, {0xFF, 0xFF, 0x00});  // xterm's yellow, not the VGA's
  std::array<Rgb, 16> xterm = VgaPalette();
  xterm[14] = {0xFF, 0xFF, 0x00};
  Atlas atlas;
  atlas.width = 4;
  atlas.Add("n", Look(cv.img, cv.grid(), 0, 0).mask);
  atlas.Add("h", Look(cv.img, cv.grid(), 0, 1).mask);
  std::vector<PairStat> pairs = Pairs(cv.img, cv.grid(), atlas, xterm);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].cells, 2);
  EXPECT_EQ(pairs[0].fg_index, 14);
  EXPECT_EQ(pairs[0].bg_index, 7);
  EXPECT_EQ(pairs[0].sample, "nh");
  EXPECT_NEAR(pairs[0].vga_contrast, 2.18, 0.01);
  EXPECT_NEAR(pairs[0].cube_contrast, 2.23, 0.01);
  EXPECT_EQ(pairs[1].fg, (Rgb{0xFF, 0xFF, 0x00}));
  EXPECT_EQ(pairs[1].fg_index, 14);
}

TEST(PairsTest, AThinGlyphsInkAFewLevelsOffItsColourIsThatColour) {
  // kitty's anti-aliasing: the same white and yellow, some glyphs a level or nine short of them.
  const Rgb white{0xFF, 0xFF, 0xFF};
  const Rgb inks[] = {white, {0xFE, 0xFE, 0xFE}, {0xF6, 0xF6, 0xFC}, kFg, {0xFD, 0xFD, 0x57},
                      {0xEC, 0xEC, 0xEC}};  // the last still taken for white, but too far off to be it
  Canvas cv(4, 6, static_cast<int>(std::size(inks)));
  for (std::size_t i = 0; i < std::size(inks); ++i) cv.Paint(static_cast<int>(i), kN, inks[i]);
  Atlas atlas;
  atlas.width = 4;
  std::vector<PairStat> pairs = Pairs(cv.img, cv.grid(), atlas, VgaPalette());
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].fg, white);
  EXPECT_EQ(pairs[0].cells, 3);
  EXPECT_NEAR(pairs[0].contrast, pairs[0].vga_contrast, 0.001);
  EXPECT_EQ(pairs[1].fg, kFg);
  EXPECT_EQ(pairs[1].cells, 2);
  EXPECT_EQ(pairs[2].fg, (Rgb{0xEC, 0xEC, 0xEC}));
  EXPECT_EQ(pairs[2].fg_index, 15);
  EXPECT_LT(pairs[2].contrast, 0.995 * pairs[2].vga_contrast);
}

TEST(GridTest, FoundFromTheStripedRowsWhereverTheWindowPutsThem) {
  // 2 columns by 3 rows of 3x2-pixel cells at (1, 2), inside a black border.
  Image img{8, 10, std::vector<Rgb>(8 * 10, Rgb{0, 0, 0})};
  const Rgb red{205, 0, 0}, green{0, 205, 0};
  for (int row : {0, 2})
    for (int x = 0; x < 6; ++x)
      for (int y = 0; y < 2; ++y) img.pixels[static_cast<std::size_t>((2 + 2 * row + y) * 8 + 1 + x)] = x < 3 ? red : green;
  std::optional<Grid> g = FindGrid(img, 2, 3);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->x0, 1);
  EXPECT_EQ(g->y0, 2);
  EXPECT_EQ(g->cell_w, 3);
  EXPECT_EQ(g->cell_h, 2);
  Image none{8, 10, std::vector<Rgb>(8 * 10, Rgb{0, 0, 0})};
  EXPECT_FALSE(FindGrid(none, 2, 3).has_value());
}

TEST(PpmTest, ReadsPastImageMagicksCommentAndRefusesOtherFormats) {
  const std::string dir = testing::TempDir();
  const std::string good = dir + "/shot.ppm", bad = dir + "/shot.pgm";
  {
    std::ofstream f(good, std::ios::binary);
    f << "P6\n#xwdump\n2 1\n255\n";
    f.write("\x01\x02\x03\xAA\xBB\xCC", 6);
  }
  { std::ofstream(bad, std::ios::binary) << "P5\n2 1\n255\n\x01\x02"; }
  std::optional<Image> img = ReadPpm(good);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, 2);
  EXPECT_EQ(img->At(1, 0), (Rgb{0xAA, 0xBB, 0xCC}));
  EXPECT_FALSE(ReadPpm(bad).has_value());
  EXPECT_FALSE(ReadPpm(dir + "/missing.ppm").has_value());
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

}  // namespace
}  // namespace hs::realterm
