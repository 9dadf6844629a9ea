// The statistics block the log viewer adds below the log.
#include "viewing/viewer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "viewing_fixture.h"
#include "testing/headless_display.h"

namespace hs::testing {
namespace {

struct BlockCase {
  int drives;
  // count_b is given even for one drive, where the block has to leave it out.
  int count_a, count_b;
  std::string block;
};

class StatisticsBlockTest : public ViewingTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(StatisticsBlockTest, FollowsTheLogExactly) {
  const BlockCase& c = GetParam();
  // Set before Viewed is called, which passes the fixture's statistics and drive count on to the
  // viewer.
  drive_count = c.drives;
  stats = {"March 5, 1995", static_cast<std::int16_t>(c.count_a), static_cast<std::int16_t>(c.count_b)};
  clock.today = Date{1995, 12, 25};  // the day the window loads, not the last run
  Viewer v(s, Viewed("hdsweep.log", "log line\r\n"));
  std::string text, again;
  // One step and one Escape for each of the two ShowModal calls: an Escape ends a call, so the
  // second pair waits for the next.
  display.Then([&] { text = v.Ctl("txtViewer").Text(); }).Key(key::kEscape);
  display.Then([&] { again = v.Ctl("txtViewer").Text(); }).Key(key::kEscape);
  v.ShowModal();
  v.ShowModal();
  EXPECT_EQ(text, "log line\r\n" + c.block);
  EXPECT_EQ(again, text) << "loading again adds no second block: the viewer keeps the text it was given";
}

const std::string kHead = std::string(74, '_') + "\r\n\r\nStatistics:\r\n    Current  Date: December 25, 1995\r\n"
                                                  "    Date Last Run: March 5, 1995\r\n";

// With one drive the Drive A line ends in CR LF; with two, the text stops right after the Drive B
// line. The last case takes a negative count and the largest signed 16-bit one, 32767.
INSTANTIATE_TEST_SUITE_P(
    Drives, StatisticsBlockTest,
    ::testing::Values(BlockCase{1, 3, 9, kHead + "    Drive A: cleaned 3 Times\r\n"},
                      BlockCase{2, 0, 12, kHead + "    Drive A: cleaned 0 Times\r\n    Drive B: cleaned 12 Times"},
                      BlockCase{2, -5, 32767, kHead + "    Drive A: cleaned -5 Times\r\n    Drive B: cleaned 32767 Times"}));

}  // namespace
}  // namespace hs::testing
