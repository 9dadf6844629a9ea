/*
 * Drives the progress window and its cleaning run on a headless display with a fake clock and
 * substitute hardware, then checks screen text, colours, hardware events and the returned result.
 * Keys and checking callbacks are queued on the display first and are played in that order while
 * ShowStandby or RunCleaning runs, so a test has to queue its script before the call and compare
 * captured values after it. Most tests share one fixture with a hardware trace. Two small hardware
 * classes further down take its place, one to keep the countdown from expiring and one to refuse a
 * spin.
 */
#include "cleaning/standby.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/terminal/input.h"
#include "platform/hardware/pc_hardware.h"
#include "platform/files/posix_files.h"
#include "support/headless_program.h"
#include "support/picture.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/headless_display.h"

namespace hs {
namespace {

using namespace std::chrono_literals;

// Where the progress window's displays land on an 80 x 25 screen (the window at row 2, column 13).
namespace at {
// The origin follows from centring a window of 20 rows by 53 columns: (25 - 20) / 2 = 2 and (80 -
// 53) / 2 = 13, both rounded down. The other positions are absolute screen cells too, so they all
// shift if the window changes size.
constexpr int kTitleRow = 2, kFormLeft = 13;
constexpr int kDriveRow = 5, kDriveCol = 25;
constexpr int kTotTimeRow = 5, kTotTimeCol = 51;
constexpr int kIntervalRow = 7, kIntervalCol = 57;
// The track is a single cell between the two arrows, so the thumb has no room to show the value;
// the tests read it from the labels instead.
constexpr int kScrollCol = 60, kScrollUp = 6, kScrollTrack = 7, kScrollDown = 8;
constexpr int kPercentRow = 11, kPercentCol = 32;
constexpr int kTimeLeftRow = 11, kTimeLeftCol = 51;
constexpr int kWorkRow = 13, kWorkCol = 20;
constexpr int kScaleRow = 13, kScaleCol = 29;
// kButtonTop is the upper border and kButtonRow the caption line below it. Clicks aim at
// kButtonRow, 8 columns in from the left edge, well inside the frame.
constexpr int kButtonTop = 17, kButtonRow = 18, kCleanLeft = 16, kCancelLeft = 43;
constexpr int kInfoRow = 20;
}  // namespace at

// One byte for one screen cell, as in the rows the display returns; the pictures show this byte as
// ▒. A multi-byte UTF-8 character here would break both the comparison and the cutting by length
// in Bar.
const std::string kShade(30, '\xB1');

// Progress replaces shading with blanks from the left: Bar(4) is 4 blanks and 26 shaded cells.
// blanks has to stay within 0 to 30, because a negative count turns into a huge size when cast,
// and 31 would yield 31 blanks followed by the full shading.
std::string Bar(int blanks) { return std::string(static_cast<std::size_t>(blanks), ' ') + kShade.substr(0, static_cast<std::size_t>(30 - blanks)); }

// Strips the padding on the right and leaves leading blanks alone, so text that starts in the
// wrong column still fails a comparison. A field of blanks becomes an empty string.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

using support::TraceEvents;

struct StandbyTest : support::HeadlessTest {
  // The width should cover the longest text the label can hold. "30 Seconds" fills 10 cells and "9
  // Seconds" fills 9, so a character left over from the longer text would show up as "9 Secondss".
  std::string Field(int row, int col, int width) { return Trim(display.Row(row, col, width)); }
  // From the focus on btnClean to VScroll1, then `up` moves towards the top.
  void ScrollUp(int up) {
    // The first Tab goes to the cancel button and the second to the scroll bar. Both are sent even
    // when up is 0, so the focus still moves.
    display.Key(key::kTab).Key(key::kTab);
    for (int k = 0; k < up; ++k) display.Key(key::kUp);
  }
  RunEnd Show(int drive = 0) {
    // The queued script is played inside this call, which returns when the window closes.
    const RunEnd end = ShowStandby(s, drive);
    // Unused input means the window closed early. It also guards the checks placed inside Then
    // callbacks, which would check nothing if they were not reached.
    EXPECT_TRUE(display.ScriptDone());
    return end;
  }
};

TEST_F(StandbyTest, OpensCentredAndReadyWithTheDesignValues) {
  std::string shot, inks;
  display.Then([&] {
    // The picture has to be taken from inside the script, since the Escape queued after it closes
    // the window before Show returns.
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
  EXPECT_EQ(Show(1), RunEnd::kCancelled);
  EXPECT_EQ(inks, "");
  // Drive B, 30 seconds, nothing done yet; btnClean has the focus (its double border).
  EXPECT_EQ(shot, R"(
╔═════════════════ Progress Window ═════════════════╗
║                                                   ║
║  ┌─────────────────────────────────────────────┐  ║
║  │ Drive: B             Total Time: 30 Seconds │  ║
║  │ ┌────────────────────────────────────┐┌──┐▲ │  ║
║  │ │ Set cleaning interval (default 30) ││30│■ │  ║
║  │ └────────────────────────────────────┘└──┘▼ │  ║
║  └─────────────────────────────────────────────┘  ║
║  ┌─────────────────────────────────────────────┐  ║
║  │ Percent Done: 0%     Time  Left: 30 Seconds │  ║
║  │ ┌─────────────────────────────────────────┐ │  ║
║  │ │ Ready... ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ │ │  ║
║  │ └─────────────────────────────────────────┘ │  ║
║  └─────────────────────────────────────────────┘  ║
║                                                   ║
║  ╔═════════════════╗        ┌──────────────────┐  ║
║  ║      Clean      ║        │   Quit to Main   │  ║
║  ╚═════════════════╝        └──────────────────┘  ║
║  Press [ALT + C] to Clean  / ESC to Quit to Main  ║
╚═══════════════════════════════════════════════════╝
)");
}

// The expected figures for one interval. Whole cells are cleared each second, 30 / interval
// rounded down, so 20 seconds at 1 cell leave 10 cells shaded at the end and 7 seconds at 4 cells
// leave 2.
struct RunCase {
  int interval;
  std::vector<int> percents;
  int cells_per_second;
};
// GoogleTest finds this by argument-dependent lookup, so it has to live in the same namespace as
// RunCase; without it a failing case is printed as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << "interval " << c.interval; }

class RunDisplays : public StandbyTest, public ::testing::WithParamInterface<RunCase> {};

// Each second, what the user sees once the motor step has run.
TEST_P(RunDisplays, EachSecondShowsTimeLeftPercentBarAndFlash) {
  const RunCase& c = GetParam();
  const int n = c.interval;
  ASSERT_EQ(static_cast<int>(c.percents.size()), n);
  struct Seen {
    std::string time_left, percent, bar, total;
    int work_fg;
    std::string work;
    Clock::TimePoint now;
    std::size_t trace_lines;
  };
  std::vector<Seen> seen;
  // Lowers the opening value of 30 to n: 23 steps for an interval of 7, none for 30.
  ScrollUp(30 - n);
  display.Then([&] { EXPECT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), std::to_string(n)); });
  display.Alt('c');
  for (int i = 1; i <= n; ++i)
    display.Then([&] {
      // The snapshot is taken once the second's hardware step is over, so labels, clock and trace
      // length belong to the same moment.
      seen.push_back({Field(at::kTimeLeftRow, at::kTimeLeftCol, 10), Field(at::kPercentRow, at::kPercentCol, 5),
                      display.Row(at::kScaleRow, at::kScaleCol, 30), Field(at::kTotTimeRow, at::kTotTimeCol, 10),
                      At(at::kWorkRow, at::kWorkCol).fg, Field(at::kWorkRow, at::kWorkCol, 9), clock.now,
                      trace->lines.size()});
    });
  Clock::TimePoint start = clock.now;
  EXPECT_EQ(Show(), RunEnd::kCompleted);
  // A shortfall has to end the test here, because the loop reads seen by index and back() needs at
  // least one entry.
  ASSERT_EQ(static_cast<int>(seen.size()), n);
  for (int i = 1; i <= n; ++i) {
    const Seen& s = seen[static_cast<std::size_t>(i - 1)];
    SCOPED_TRACE("second " + std::to_string(i));
    EXPECT_EQ(s.time_left, std::to_string(n - i) + " Seconds");
    EXPECT_EQ(s.percent, std::to_string(c.percents[static_cast<std::size_t>(i - 1)]) + "%");
    EXPECT_EQ(s.bar, Bar(c.cells_per_second * i));
    EXPECT_EQ(s.total, std::to_string(n) + " Seconds");
    EXPECT_EQ(s.work, "Working");
    // The colour alternates, starting bright: 15 in seconds 1 and 3, 8 in second 2. A one-second
    // run therefore shows 15 alone.
    EXPECT_EQ(s.work_fg, i % 2 == 1 ? 15 : 8);
    // One countdown step a second: it ends when the count expires, not early and not at the 2 s bound.
    Clock::Duration step = s.now - (i == 1 ? start : seen[static_cast<std::size_t>(i - 2)].now);
    EXPECT_GE(step, 900ms);
    EXPECT_LE(step, 1000ms);
    // The trace keeps growing through the run, so this is a running total and not a count for one
    // second.
    EXPECT_EQ(s.trace_lines, static_cast<std::size_t>(3 * i));
  }
  EXPECT_EQ(seen.back().time_left, "0 Seconds");
  EXPECT_EQ(seen.back().percent, "100%");
  EXPECT_FALSE(hw->MotorOn());
}

// The rows cover 30 cells divided evenly (30 and 1) and with a remainder (20, 8 and 7). The
// interval goes into the test name, and GoogleTest needs unique names, so an interval may appear
// once.
INSTANTIATE_TEST_SUITE_P(
    Intervals, RunDisplays,
    ::testing::Values(
        RunCase{30, {3, 7, 10, 13, 17, 20, 23, 27, 30, 33, 37, 40, 43, 47, 50, 53, 57, 60, 63, 67, 70, 73, 77, 80, 83, 87, 90, 93, 97, 100}, 1},
        RunCase{20, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}, 1},
        RunCase{8, {13, 25, 38, 50, 63, 75, 88, 100}, 3},
        RunCase{7, {14, 29, 43, 57, 71, 86, 100}, 4},
        RunCase{1, {100}, 30}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return "Interval" + std::to_string(info.param.interval); });

// dor is the byte as the trace spells it, two hex digits, and is the one part of the expected
// events that depends on the drive.
struct PortCase {
  int drive;
  const char* dor;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << "drive " << c.drive; }

class PortWrites : public StandbyTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortWrites, EverySecondArmsTheCountdownThenSwitchesTheMotorOn) {
  ScrollUp(27);
  display.Alt('c');
  Show(GetParam().drive);
  // The order inside a second matters: the countdown is written before the motor goes on, and the
  // motor-off event closes the step. The std::string wrapper is needed because two char pointers
  // cannot be added.
  std::vector<std::string> one = {"write-mem 00440 12", std::string("write-port 03F2 ") + GetParam().dor, "motor-off 03F2 0C"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), one.begin(), one.end());
  // The whole sequence is compared, so an extra, missing or swapped event fails, even between two
  // seconds.
  EXPECT_EQ(TraceEvents(trace->lines), expected);
}

INSTANTIATE_TEST_SUITE_P(Drives, PortWrites, ::testing::Values(PortCase{0, "1C"}, PortCase{1, "2D"}),
                         [](const ::testing::TestParamInfo<PortCase>& info) { return std::string(1, static_cast<char>('A' + info.param.drive)); });

// A named way of feeding input. The function queues actions on the display and returns; they take
// effect later, while the window is open.
struct Script {
  const char* name;
  std::function<void(HeadlessDisplay&)> input;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class CancelBeforeClean : public StandbyTest, public ::testing::WithParamInterface<Script> {};

TEST_P(CancelBeforeClean, ClosesAtOnceWithoutTouchingTheDrive) {
  GetParam().input(display);
  EXPECT_EQ(Show(), RunEnd::kCancelled);
  // An empty trace is stricter than a motor that is off: arming the countdown alone would already
  // leave a line.
  EXPECT_TRUE(trace->lines.empty());
}

// The cases reach the cancel button from each focus position, by shortcut and by mouse, because
// Escape has to work wherever the focus is.
INSTANTIATE_TEST_SUITE_P(
    Ways, CancelBeforeClean,
    ::testing::Values(Script{"EscOnClean", [](HeadlessDisplay& d) { d.Key(key::kEscape); }},
                      Script{"EscOnCancel", [](HeadlessDisplay& d) { d.Key(key::kTab).Key(key::kEscape); }},
                      Script{"EscOnScrollBar", [](HeadlessDisplay& d) { d.Key(key::kTab).Key(key::kTab).Key(key::kEscape); }},
                      Script{"AltQ", [](HeadlessDisplay& d) { d.Alt('q'); }},
                      Script{"EnterOnCancel", [](HeadlessDisplay& d) { d.Key(key::kTab).Key(key::kEnter); }},
                      Script{"Click", [](HeadlessDisplay& d) { d.Click(at::kButtonRow, at::kCancelLeft + 8); }},
                      // Alt+O belongs to the running window's caption only; the window stays open.
                      Script{"AltOThenAltQ", [](HeadlessDisplay& d) { d.Alt('o').Alt('q'); }}),
    [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

class CancelDuringRun : public StandbyTest, public ::testing::WithParamInterface<Script> {};

// The cancel arrives in the second second; that second still runs its full step and shows its
// displays, then the window closes.
TEST_P(CancelDuringRun, TheCurrentSecondCompletesThenTheWindowCloses) {
  std::string after_cancel_time;
  std::string buttons, inks;
  // This callback sees the first second of the run, before the cancel input is queued, so it
  // catches the buttons in their running state.
  display.Alt('c').Then([&] {
    buttons = support::Picture(display.grid(), at::kButtonTop, at::kCleanLeft, 3, 47);
    const support::Ink table[] = {{"Clean, disabled", at::kButtonRow, at::kCleanLeft + 8, tk.Scheme(scheme::kDisabled), 7}};
    inks = support::WrongInks(display.grid(), table);
  });
  // Queued behind the callback above, so the cancel falls into second 2 and not into the first.
  GetParam().input(display);
  display.Then([&] { after_cancel_time = Field(at::kTimeLeftRow, at::kTimeLeftCol, 10); });
  EXPECT_EQ(Show(), RunEnd::kCancelled);
  // Clean is dimmed; the focus has moved on to the renamed cancel button (its double border).
  EXPECT_EQ(buttons, R"(
┌─────────────────┐        ╔══════════════════╗
│      Clean      │        ║ Cancel Operation ║
└─────────────────┘        ╚══════════════════╝
)");
  EXPECT_EQ(inks, "");
  // Second 1 leaves 29 and second 2 leaves 28. A value of 29 here would mean that the cancel had
  // cut the second short.
  EXPECT_EQ(after_cancel_time, "28 Seconds");
  std::vector<std::string> one = {"write-mem 00440 12", "write-port 03F2 1C", "motor-off 03F2 0C"};
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
  // Two full groups of three events: the second in progress ends with its own motor-off, and no
  // third countdown is armed.
  EXPECT_EQ(TraceEvents(trace->lines), two);
  EXPECT_FALSE(hw->MotorOn());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CancelDuringRun,
    ::testing::Values(Script{"Esc", [](HeadlessDisplay& d) { d.Key(key::kEscape); }},
                      Script{"AltO", [](HeadlessDisplay& d) { d.Alt('o'); }},
                      Script{"Click", [](HeadlessDisplay& d) { d.Click(at::kButtonRow, at::kCancelLeft + 8); }},
                      // Keys for the stopped controls change nothing; Esc still reaches btnCancel.
                      Script{"AltCThenEsc", [](HeadlessDisplay& d) { d.Alt('c').Key(key::kUp).Key(key::kEscape); }}),
    [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

// interval is the value expected after the input has been applied to the opening value of 30.
struct IntervalCase {
  const char* name;
  std::function<void(HeadlessDisplay&)> input;
  int interval;
};
void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }

class IntervalChange : public StandbyTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalChange, ScrollBarSetsTheIntervalAndItsLabelsWithinOneToThirty) {
  const int want = GetParam().interval;
  GetParam().input(display);
  display.Then([&] {
    EXPECT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), std::to_string(want));
    EXPECT_EQ(Field(at::kTotTimeRow, at::kTotTimeCol, 10), std::to_string(want) + " Seconds");
    EXPECT_EQ(Field(at::kTimeLeftRow, at::kTimeLeftCol, 10), std::to_string(want) + " Seconds");
  });
  // The labels are the subject here, so the window is cancelled without a run and the result of
  // Show is not looked at.
  display.Key(key::kEscape);
  Show();
}

// Builds an input function that moves the focus to the scroll bar and then sends the codes. The
// vector is captured by value because the returned function is called long after the parameter has
// gone.
auto Keys(std::vector<int> codes) {
  return [codes](HeadlessDisplay& d) {
    d.Key(key::kTab).Key(key::kTab);
    for (int c : codes) d.Key(c);
  };
}

// Both ends are tested by pushing past them. 35 steps up from 30 would reach -5 but stop at 1; 29
// steps land exactly on 1, so the extra PageUp tests the limit from the boundary itself.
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
                       // No Tab comes first, since a click is aimed by screen position. Three
                       // clicks up and one down give 30 - 3 + 1 = 28.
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
  // An ASSERT inside a lambda leaves the lambda and not the test, so the Escape queued after it is
  // still played and the window closes.
  display.Then([&] { ASSERT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), "18"); }).Key(key::kEscape);
  Show();
  display.Then([&] {
    EXPECT_EQ(display.Row(at::kIntervalRow, at::kIntervalCol, 2), "30");
    EXPECT_EQ(Field(at::kTotTimeRow, at::kTotTimeCol, 10), "30 Seconds");
    EXPECT_EQ(Field(at::kTimeLeftRow, at::kTimeLeftCol, 10), "30 Seconds");
    EXPECT_EQ(Field(at::kPercentRow, at::kPercentCol, 5), "0%");
    EXPECT_EQ(display.Row(at::kScaleRow, at::kScaleCol, 30), kShade);
    EXPECT_EQ(Field(at::kWorkRow, at::kWorkCol, 9), "Ready...");
    EXPECT_EQ(At(at::kWorkRow, at::kWorkCol).fg, 0);
  });
  // The scroll bar's thumb is back at the bottom: one step up gives 29, and a run of 29 seconds.
  ScrollUp(1);
  display.Then([&] { EXPECT_EQ(Field(at::kIntervalRow, at::kIntervalCol, 2), "29"); }).Alt('c');
  // The trace still holds the lines of the first run, so the last run is measured as a difference.
  // Reading the length here is early enough, because the queued keys have not been played yet.
  const std::size_t before = trace->lines.size();
  EXPECT_EQ(Show(), RunEnd::kCompleted);
  EXPECT_EQ(trace->lines.size() - before, 3u * 29);
}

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
  // The form is built from the table above, whose names have to match those RunCleaning looks up;
  // the scroll bar and buttons of the real window are absent.
  Form f(tk, kDisplays);
  std::int16_t cancel_flag = 0;
  std::string total;
  display.Then([&] {
    total = f.Ctl("lblTotTime").Caption();
    EXPECT_EQ(f.Ctl("lblTimeLeft").Caption(), "29 Seconds");
    EXPECT_EQ(f.Ctl("lblScale").Caption(), Bar(1));
  });
  f.Show();
  // The cut comes after the total label is set, so that label keeps 45 while the countdown starts
  // at 30. One cell cleared in the first second also fits 30 / 30.
  RunCleaning(s, f, 0, 45, cancel_flag);
  EXPECT_EQ(total, "45 Seconds");
  EXPECT_EQ(cancel_flag, 0);
  // RunCleaning closes the form it was given, so the captions are read from the callback and not
  // here.
  EXPECT_FALSE(f.loaded());
  EXPECT_EQ(TraceEvents(trace->lines).size(), 90u);
}

// A countdown nobody serves: it never reaches zero. Each tick waited for is one BIOS tick of
// virtual time.
class StuckCountdown final : public PcHardware {
 public:
  // Shares the test's clock by reference, so waiting for a tick moves the same time that the code
  // under test reads; the clock has to outlive this object.
  explicit StuckCountdown(FakeClock& clock) : clock_(clock) {}
  std::uint8_t ReadEquipmentByte() override { return 0x41; }
  // The time is stored with each write, which lets a test measure a step from one motor command to
  // the next.
  void WritePort(std::uint16_t port, std::uint8_t value) override { port_writes.push_back({clock_.now, port, value}); }
  void WriteMemory(std::uint32_t, std::uint8_t) override { ++memory_writes; }
  std::uint8_t ReadMemory(std::uint32_t) override {
    ++reads;
    // A constant above zero: the count written by the run is ignored, so the step can end by its
    // time limit alone.
    return 18;
  }
  void WaitForTick() override {
    ++ticks;
    clock_.Advance(std::chrono::nanoseconds(54'925'493));
  }
  void AllMotorsOff() override {}

  struct Write {
    Clock::TimePoint when;
    std::uint16_t port;
    std::uint8_t value;
  };
  std::vector<Write> port_writes;
  int memory_writes = 0;
  int reads = 0;
  int ticks = 0;

 private:
  FakeClock& clock_;
};

// Members are built in declaration order and later ones use earlier ones: tk needs display, hw
// needs clock, and s needs the rest. Moving s up would hand it objects that do not exist yet.
struct StuckTest : ::testing::Test {
  HeadlessDisplay display;
  Toolkit tk{display};
  FakeClock clock;
  StuckCountdown hw{clock};
  PosixFileServices files;
  FakePrinter printer;
  Services s{tk, files, hw, printer, clock};
};

TEST_F(StuckTest, EachStepEndsAfterAboutTwoSecondsWithoutSpinning) {
  display.Key(key::kTab).Key(key::kTab);
  // 30 - 28 = 2, the shortest run that has a boundary between two steps to measure.
  for (int k = 0; k < 28; ++k) display.Key(key::kUp);
  display.Alt('c');
  Clock::TimePoint start = clock.now;
  EXPECT_EQ(ShowStandby(s, 0), RunEnd::kCompleted);
  ASSERT_EQ(hw.port_writes.size(), 2u);
  EXPECT_EQ(hw.memory_writes, 2);
  EXPECT_EQ(hw.port_writes[0].value, 0x1C);
  // Each step gives up at the first tick past 2 s and goes on as if the count had expired.
  Clock::Duration first = hw.port_writes[1].when - start;
  Clock::Duration second = clock.now - hw.port_writes[1].when;
  for (Clock::Duration step : {first, second}) {
    // 36 ticks are about 1.977 s and 37 about 2.032 s, so a step that stops at the first tick past
    // the limit falls between these bounds; one more tick, at 2.087 s, would not.
    EXPECT_GT(step, 2s);
    EXPECT_LT(step, 2s + 60ms);
  }
  // One read per tick waited for, plus the read that ends each step: no busy wait.
  EXPECT_EQ(hw.reads, hw.ticks + 2);
}

TEST_F(StuckTest, ATerminatingSignalEndsTheWaitPromptly) {
  // The signal depends on virtual time, so it appears in the middle of a wait. Counted from the
  // clock's epoch, tick 5 is at about 275 ms and tick 6, at about 330 ms, is the first past 300
  // ms.
  tk.pending_signal = [this] { return clock.now.time_since_epoch() > 300ms ? SIGTERM : 0; };
  display.Alt('c');
  try {
    ShowStandby(s, 0);
    FAIL() << "expected an interrupt";
  } catch (const Interrupted& i) {
    EXPECT_EQ(i.signal, SIGTERM);
  }
  // One motor command means that the first step was interrupted and no second one began.
  EXPECT_EQ(hw.port_writes.size(), 1u);
  EXPECT_LE(clock.now.time_since_epoch(), 400ms);
  // The window is gone with its frame: a new one opens normally.
  tk.pending_signal = nullptr;
  // The signal hook had to be cleared first: the clock already stands past 300 ms, so it would go
  // on reporting SIGTERM to the new window.
  display.Key(key::kEscape);
  EXPECT_EQ(ShowStandby(s, 0), RunEnd::kCancelled);
}

}  // namespace
}  // namespace hs

namespace hs {
namespace {

// A real drive whose spin command fails from the given step on, as a kernel without raw
// floppy commands answers.
class RefusingDrive final : public PcHardware {
 public:
  // fail_from counts from 1, so 1 refuses the very first spin and 2 lets one succeed.
  explicit RefusingDrive(int fail_from) : fail_from_(fail_from) {}
  std::uint8_t ReadEquipmentByte() override { return 0x41; }
  void WritePort(std::uint16_t, std::uint8_t) override {
    // The counter goes up before the test, so a refused attempt is included in spins, and later
    // attempts are refused as well.
    if (++spins >= fail_from_) throw std::runtime_error("hdsweep: cannot spin drive A: /dev/fd0: Operation not supported");
  }
  void WriteMemory(std::uint32_t, std::uint8_t) override {}
  // A count of zero reads as expired at once, so steps finish without waiting for ticks or moving
  // the clock.
  std::uint8_t ReadMemory(std::uint32_t) override { return 0; }
  void WaitForTick() override {}
  void AllMotorsOff() override { ++motors_off; }
  int spins = 0;
  int motors_off = 0;

 private:
  int fail_from_;
};

TEST(StandbyHardwareFailure, ARefusedSpinStopsTheRunWithAMessageAndCountsNothing) {
  HeadlessDisplay display;
  Toolkit tk{display};
  FakeClock clock;
  RefusingDrive hw(2);
  PosixFileServices files;
  FakePrinter printer;
  Services s{tk, files, hw, printer, clock};
  std::string shown;
  display.Alt('c').Idle().Then([&] {
    // The whole screen is collected, since the message window's position is not under test. The
    // line breaks keep text from two rows from joining into a false match.
    for (int r = 0; r < 25; ++r) shown += display.Row(r) + "\n";
  });
  // Dismisses the error message; without this key the script would have nothing to close it with.
  display.Key(key::kEnter);
  EXPECT_EQ(ShowStandby(s, 0), RunEnd::kCancelled);
  EXPECT_EQ(hw.spins, 2);
  // A lower bound, because switching the motors off more than once does no harm, while leaving out
  // the call would.
  EXPECT_GE(hw.motors_off, 1);
  EXPECT_EQ(display.bells, 1);
  EXPECT_NE(shown.find("Hardware Error Window"), std::string::npos) << shown;
  EXPECT_NE(shown.find("The drive's motor could not be switched on:"), std::string::npos);
  EXPECT_NE(shown.find("Operation not supported"), std::string::npos);
  EXPECT_TRUE(tk.forms().empty());
}

TEST(StandbyHardwareFailure, LongReasonsAreWrappedToFitTheWindow) {
  // The first two words need 30 + 1 + 40 = 71 characters, more than the limit of 60, so a break is
  // forced between them.
  std::string text = HardwareFailureText(std::string(30, 'x') + " " + std::string(40, 'y') + " z");
  for (const auto& line : SplitLines(text)) EXPECT_LE(line.size(), 60u) << line;
  // The 40-character word fits on a line by itself, so it has to come through unbroken: wrapping
  // may split at the blank but not inside the word.
  EXPECT_NE(text.find(std::string(40, 'y')), std::string::npos);
}

}  // namespace
}  // namespace hs
