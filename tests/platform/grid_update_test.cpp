// A display's copy of the grid follows the toolkit's grid through updates that each carry only
// the damage of what changed: it ends with the same cells, and owes the terminal every span
// that changed since it was last shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/terminal/grid.h"

namespace hs {
namespace {

TEST(GridUpdateTest, UpdatesOfDamagedSpansLeaveTheSameCells) {
  struct Change {
    const char* what;
    int r, c, h, w;
  };
  const Change changes[] = {
      {"one cell inside", 3, 7, 1, 1},
      {"a span reaching the right edge", 5, 70, 1, 10},
      {"the first cell", 0, 0, 1, 1},
      {"the last cell", 24, 79, 1, 1},
      {"a block over several rows", 10, 20, 4, 30},
      {"a whole row", 12, 0, 1, 80},
      {"a block partly off the grid", 22, 75, 6, 9},
  };
  Grid source(25, 80), shown(25, 80);
  shown.Update(source);
  shown.ClearDamage();
  std::uint8_t ch = 'a';
  for (const Change& c : changes) {
    source.ClearDamage();
    source.Fill(c.r, c.c, c.h, c.w, Cell{ch++, 14, 1});
    source.Damage(c.r, c.c, c.h, c.w);
    shown.Update(source);
    ASSERT_TRUE(shown == source) << "after " << c.what;
  }
  // Nothing was shown in between: every row a change touched is still owed, from its leftmost
  // change to its rightmost.
  for (const Change& c : changes)
    for (int r = c.r; r < c.r + c.h && r < 25; ++r) {
      const auto [lo, hi] = shown.DamagedSpan(r);
      EXPECT_LE(lo, c.c) << c.what << ", row " << r;
      EXPECT_GE(hi, std::min(c.c + c.w, 80)) << c.what << ", row " << r;
    }
  const auto [lo, hi] = shown.DamagedSpan(1);
  EXPECT_GE(lo, hi) << "a row nothing changed on is owed nothing";
}

TEST(GridUpdateTest, AGridOfAnotherSizeIsTakenWhole) {
  Grid shown(25, 80);
  shown.ClearDamage();
  Grid wide;
  wide.Resize(30, 100, Cell{'x', 7, 1});
  wide.ClearDamage();  // its damage says nothing; its size does
  shown.Update(wide);
  EXPECT_TRUE(shown == wide);
  EXPECT_EQ(shown.RowText(29, 95), std::string(5, 'x'));
}

}  // namespace
}  // namespace hs
