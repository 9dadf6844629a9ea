// The progress window before a run: its first picture, and the scroll bar that sets the interval.
#include "standby_fixture.h"

#include "support/window_pictures.h"

#include <functional>
#include <ostream>
#include <vector>

namespace hs {
namespace {

using namespace standby_test;

TEST_F(StandbyTest, OpensCentredAndReadyWithTheDesignValues) {
  std::string shot, inks;
  // Queued first, so it sees the window as it opens, before the Escape below is handled.
  display.Then([&] {
    shot = support::Picture(display.grid(), at::kTitleRow, at::kFormLeft, 20, 53);
    // The colours of what the picture cannot show: text colour, and background where it differs.
    const support::Ink table[] = {
        {"Drive:", at::kDriveRow, 18, 14, 7},
        {"drive letter", at::kDriveRow, at::kDriveCol, 15, 7},
        {"interval text", at::kIntervalRow, 20, 5, 7},
        {"percent", at::kPercentRow, at::kPercentCol, 4, 7},
        {"time left", at::kTimeLeftRow, at::kTimeLeftCol, 4, 7},
        {"Ready...", at::kWorkRow, at::kWorkCol, 0, 7},
        {"bar", at::kScaleRow, at::kScaleCol, 15, 3},
        {"info bar", at::kInfoRow, 14, 0, 9},
    };
    inks = support::WrongInks(display.grid(), table);
  });
  display.Key(key::kEscape);
  // Drive 1 is shown as B, which differs from the default argument and so proves that the number
  // reaches the label.
  EXPECT_EQ(Show(1), RunEnd::kCancelled);
  EXPECT_EQ(inks, "");
  // Drive B, 30 seconds, nothing done yet; btnClean has the focus (its double border).
  EXPECT_EQ(shot, support::ProgressWindowReady('B'));
}

// A named input and the interval it should leave, counted from the opening value of 30; the name
// also becomes part of the test's name.
struct IntervalCase {
  const char* name;
  std::function<void(HeadlessDisplay&)> input;
  int interval;
};
void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class IntervalChange : public StandbyTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalChange, ScrollBarSetsTheIntervalAndItsLabelsWithinOneToThirty) {
  const int want = GetParam().interval;
  // This queues the moves, and the checks queued next run once they have been handled, so the
  // labels are read in their final state.
  GetParam().input(display);
  display.Then([&] {
    // Three labels follow one value, so a move that updated the number but not the two times would
    // be caught here.
    EXPECT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), std::to_string(want));
    EXPECT_EQ(Field(at::kTotTimeRow, at::kTotTimeCol, 10), std::to_string(want) + " Seconds");
    EXPECT_EQ(Field(at::kTimeLeftRow, at::kTimeLeftCol, 10), std::to_string(want) + " Seconds");
  });
  display.Key(key::kEscape);
  Show();
}

// Returns a function that owns its copy of the codes, because the case table keeps it until the
// test runs. The two Tabs are needed since the focus starts on the Clean button, where arrow keys
// would not reach the bar.
auto Keys(std::vector<int> codes) {
  return [codes](HeadlessDisplay& d) {
    d.Key(key::kTab).Key(key::kTab);
    for (int c : codes) d.Key(c);
  };
}

// PageUp and PageDown move by one just as the arrows do: two up and one down give 30 - 2 + 1 = 29.
// A larger page step would land on another value.
INSTANTIATE_TEST_SUITE_P(
    Moves, IntervalChange,
    ::testing::Values(
        IntervalCase{"UpLowers", Keys({key::kUp}), 29},
        IntervalCase{"DownRaises", Keys({key::kUp, key::kUp, key::kDown}), 29},
        IntervalCase{"PageStepIsOne", Keys({key::kPageUp, key::kPageUp, key::kPageDown}), 29},
        IntervalCase{"BottomStopsAtThirty", Keys({key::kDown, key::kPageDown}), 30},
        IntervalCase{"TopStopsAtOne", Keys(std::vector<int>(35, key::kUp)), 1},
        IntervalCase{"PageUpStopsAtOne", Keys([] { auto v = std::vector<int>(29, key::kUp); v.push_back(key::kPageUp); return v; }()), 1},
        IntervalCase{"ArrowClicks",
                     [](HeadlessDisplay& d) {
                       // Clicks go by position, so the focus need not be on the bar first.
                       d.Click(at::kScrollUp, at::kScrollCol).Click(at::kScrollUp, at::kScrollCol).Click(at::kScrollUp, at::kScrollCol);
                       d.Click(at::kScrollDown, at::kScrollCol);
                     },
                     28},
        IntervalCase{"Wheel",
                     [](HeadlessDisplay& d) {
                       d.Wheel(at::kScrollTrack, at::kScrollCol, false).Wheel(at::kScrollTrack, at::kScrollCol, false);
                       d.Wheel(at::kScrollTrack, at::kScrollCol, true);
                     },
                     29}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return info.param.name; });

TEST_F(StandbyTest, EveryNewWindowStartsFromThirty) {
  // A completed one-second run, then a changed interval left by a cancel.
  ScrollUp(29);
  display.Alt('c');
  ASSERT_EQ(Show(), RunEnd::kCompleted);
  ScrollUp(12);
  // 30 - 12 = 18. A failure here leaves the callback alone, so the Escape is still sent.
  display.Then([&] { ASSERT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), "18"); }).Key(key::kEscape);
  Show();
  display.Then([&] {
    EXPECT_EQ(display.Row(at::kIntervalRow, at::kIntervalCol, 2), "30");
    EXPECT_EQ(Field(at::kTotTimeRow, at::kTotTimeCol, 10), "30 Seconds");
    EXPECT_EQ(Field(at::kTimeLeftRow, at::kTimeLeftCol, 10), "30 Seconds");
    EXPECT_EQ(Field(at::kPercentRow, at::kPercentCol, 5), "0%");
    // Full shading shows that the cells cleared by the first run have been restored.
    EXPECT_EQ(display.Row(at::kScaleRow, at::kScaleCol, 30), kShade);
    EXPECT_EQ(Field(at::kWorkRow, at::kWorkCol, 9), "Ready...");
    EXPECT_EQ(At(at::kWorkRow, at::kWorkCol).fg, 0);
  });
  // The scroll bar's thumb is back at the bottom: one step up gives 29, and a run of 29 seconds.
  ScrollUp(1);
  display.Then([&] { EXPECT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), "29"); }).Alt('c');
  // Earlier lines stay in the trace, so the length is noted before Show plays the queued run.
  const std::size_t before = trace->lines.size();
  EXPECT_EQ(Show(), RunEnd::kCompleted);
  // 3 lines for each of 29 seconds make 87. This tests the interval that was really used, which a
  // correct label alone would not prove.
  EXPECT_EQ(trace->lines.size() - before, 3u * 29);
}

}  // namespace
}  // namespace hs
