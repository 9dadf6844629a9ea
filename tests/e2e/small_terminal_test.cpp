// The real program in a terminal of the most common default size, 80x24, and one row less.
#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

TEST_F(ProgramTest, At80x24TheWindowsShowAndOneRowLessShowsTheNotice) {
  LaunchOptions o = Options();
  o.rows = 24;
  PtyHarness& h = Launch(o);
  WaitMain();
  EXPECT_FALSE(h.HasText("enlarge")) << h.Dump();
  EXPECT_EQ(h.Find("Headsweep v1.0").row, 2) << "(24 - 20) / 2";
  EXPECT_EQ(h.Find(kKeyLine).row, 20);
  h.Resize(23, 80);
  ASSERT_TRUE(h.WaitForText("Please enlarge the terminal to at least 80 x 24")) << h.Dump();
  h.Resize(24, 80);
  ASSERT_TRUE(h.WaitFor([&] { return h.HasText(kKeyLine) && !h.HasText("enlarge"); })) << h.Dump();
  // The viewer fills the 24 rows, its key line on the last row inside the border.
  h.Press(Key::kF1);
  ASSERT_TRUE(h.WaitForText("Help Viewer")) << h.Dump();
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  EXPECT_EQ(h.Find("Press Esc or [ALT + X] to exit Viewer").row, 22) << h.Dump();
  EXPECT_EQ(h.Find("Use UP and DOWN arrow keys to scroll").row, 20);
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Help Viewer") && h.HasText(kKeyLine); }));
  ExitWithEsc();
}

}  // namespace
}  // namespace hs::e2e
