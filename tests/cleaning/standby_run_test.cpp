// A run: what each second shows, what reaches the drive, and a run asked for by a caller.
#include "standby_fixture.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace hs {
namespace {

using namespace standby_test;

// One row of the display test. percents gives the caption expected after each second, so it needs
// exactly interval entries. cells_per_second is the whole part of 30 / interval: a run of 8
// seconds clears 3 cells a second and ends with 24 of the 30 blank, although the caption then says
// 100%.
struct RunCase {
  int interval;
  std::vector<int> percents;
  int cells_per_second;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << "interval " << c.interval; }

class RunDisplays : public StandbyTest, public ::testing::WithParamInterface<RunCase> {};

// Each second, what the user sees once the motor step has run.
TEST_P(RunDisplays, EachSecondShowsTimeLeftPercentBarAndFlash) {
  const RunCase& c = GetParam();
  const int n = c.interval;
  // The checks further down index percents by second, so a row with too few entries has to stop
  // here instead of reading past the end of the vector.
  ASSERT_EQ(static_cast<int>(c.percents.size()), n);
  struct Seen {
    std::string time_left, percent, bar, total;
    int work_fg;
    std::string work;
    Clock::TimePoint now;
    std::size_t trace_lines;
  };
  // Filled by the queued callbacks while Show runs and compared afterwards, when the window has
  // gone; it has to outlive that call because the callbacks hold it by reference.
  std::vector<Seen> seen;
  ScrollUp(30 - n);
  display.Then([&] { EXPECT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), std::to_string(n)); });
  display.Alt('c');
  for (int i = 1; i <= n; ++i)
    display.Then([&] {
      seen.push_back({Field(at::kTimeLeftRow, at::kTimeLeftCol, 10), Field(at::kPercentRow, at::kPercentCol, 5),
                      display.Row(at::kScaleRow, at::kScaleCol, 30), Field(at::kTotTimeRow, at::kTotTimeCol, 10),
                      At(at::kWorkRow, at::kWorkCol).fg, Field(at::kWorkRow, at::kWorkCol, 9), clock.now,
                      trace->lines.size()});
    });
  // Read before the window opens, so virtual time spent on opening and scrolling would count
  // towards the first step and its 1000 ms limit.
  Clock::TimePoint start = clock.now;
  EXPECT_EQ(Show(), RunEnd::kCompleted);
  ASSERT_EQ(static_cast<int>(seen.size()), n);
  for (int i = 1; i <= n; ++i) {
    const Seen& s = seen[static_cast<std::size_t>(i - 1)];
    SCOPED_TRACE("second " + std::to_string(i));
    EXPECT_EQ(s.time_left, std::to_string(n - i) + " Seconds");
    EXPECT_EQ(s.percent, std::to_string(c.percents[static_cast<std::size_t>(i - 1)]) + "%");
    EXPECT_EQ(s.bar, Bar(c.cells_per_second * i));
    EXPECT_EQ(s.total, std::to_string(n) + " Seconds");
    EXPECT_EQ(s.work, "Working");
    EXPECT_EQ(s.work_fg, i % 2 == 1 ? 15 : 8);
    // One countdown step a second: it ends when the count expires, not early and not at the 2 s bound.
    Clock::Duration step = s.now - (i == 1 ? start : seen[static_cast<std::size_t>(i - 2)].now);
    // With BIOS ticks of about 54.925 ms, 17 ticks take about 934 ms and 18 about 989 ms, so both
    // fit between the bounds, while 16 (879 ms) and 19 (1044 ms) do not.
    EXPECT_GE(step, 900ms);
    EXPECT_LE(step, 1000ms);
    // The step's motor-off line is already in the count, which shows that the callback runs after
    // the step has ended: 3 lines in second 1, 6 in second 2.
    EXPECT_EQ(s.trace_lines, static_cast<std::size_t>(3 * i));
  }
  EXPECT_EQ(seen.back().time_left, "0 Seconds");
  EXPECT_EQ(seen.back().percent, "100%");
  EXPECT_FALSE(hw->MotorOn());
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, RunDisplays,
    ::testing::Values(
        RunCase{30, {3, 7, 10, 13, 17, 20, 23, 27, 30, 33, 37, 40, 43, 47, 50, 53, 57, 60, 63, 67, 70, 73, 77, 80, 83, 87, 90, 93, 97, 100}, 1},
        RunCase{20, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}, 1},
        RunCase{8, {13, 25, 38, 50, 63, 75, 88, 100}, 3},
        RunCase{7, {14, 29, 43, 57, 71, 86, 100}, 4},
        RunCase{1, {100}, 30}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return "Interval" + std::to_string(info.param.interval); });

struct PortCase {
  int drive;
  const char* dor;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << "drive " << c.drive; }

class PortWrites : public StandbyTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortWrites, EverySecondArmsTheCountdownThenSwitchesTheMotorOn) {
  // The bar opens at 30, so 27 steps up leave 3 seconds, which is the number of repeats built into
  // expected.
  ScrollUp(27);
  display.Alt('c');
  Show(GetParam().drive);
  std::vector<std::string> one = {"write-mem 00440 12", std::string("write-port 03F2 ") + GetParam().dor, "motor-off 03F2 0C"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(TraceEvents(trace->lines), expected);
}

INSTANTIATE_TEST_SUITE_P(Drives, PortWrites, ::testing::Values(PortCase{0, "1C"}, PortCase{1, "2D"}),
                         [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(1, static_cast<char>('A' + info.param.drive)); });

// RunCleaning on its own, in a window that holds just the displays it updates: the progress
// window's scroll bar cannot ask for more than 30 seconds, a caller can.
const ControlSpec kDisplays[] = {
    {Kind::kForm, "Displays", -1, nullptr, 0, 0, 10, 60, "", 0, 7, ""},
    {Kind::kLabel, "lblTotTime", -1, "Displays", 0, 0, 1, 10, "", 0, 7, ""},
    {Kind::kLabel, "lblTimeLeft", -1, "Displays", 1, 0, 1, 10, "", 0, 7, ""},
    {Kind::kLabel, "lblPercent", -1, "Displays", 2, 0, 1, 5, "", 0, 7, ""},
    {Kind::kLabel, "lblWork", -1, "Displays", 3, 0, 1, 9, "", 0, 7, ""},
    {Kind::kLabel, "lblScale", -1, "Displays", 4, 0, 1, 30, "", 0, 7, ""},
};

TEST_F(StandbyTest, AnIntervalAboveThirtyIsCutToThirtyAfterTheLabelsAreSet) {
  Form f(tk, kDisplays);
  std::int16_t cancel_flag = 0;
  std::string total;
  display.Then([&] {
    total = f.Ctl("lblTotTime").Caption();
    EXPECT_EQ(f.Ctl("lblTimeLeft").Caption(), "29 Seconds");
    EXPECT_EQ(f.Ctl("lblScale").Caption(), Bar(1));
  });
  f.Show();
  // The total label gets 45 before the cut. The run then counts from 30, so the first second
  // leaves 29 and clears 30 / 30 = 1 cell; dividing by 45 would clear none.
  RunCleaning(s, f, 0, 45, cancel_flag);
  EXPECT_EQ(total, "45 Seconds");
  EXPECT_EQ(cancel_flag, 0);
  EXPECT_FALSE(f.loaded());
  // Three events for each of 30 seconds; an uncut run would have left 135.
  EXPECT_EQ(TraceEvents(trace->lines).size(), 90u);
}

}  // namespace
}  // namespace hs
