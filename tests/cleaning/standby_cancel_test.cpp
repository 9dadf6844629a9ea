// Ways out of the progress window, before a run and during one.
#include "standby_fixture.h"

#include <functional>
#include <ostream>
#include <vector>

namespace hs {
namespace {

using namespace standby_test;

struct Script {
  const char* name;
  std::function<void(HeadlessDisplay&)> input;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class CancelBeforeClean : public StandbyTest, public ::testing::WithParamInterface<Script> {};

TEST_P(CancelBeforeClean, ClosesAtOnceWithoutTouchingTheDrive) {
  GetParam().input(display);
  EXPECT_EQ(Show(), RunEnd::kCancelled);
  EXPECT_TRUE(trace->lines.empty());
}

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
  display.Alt('c').Then([&] {
    buttons = support::Picture(display.grid(), at::kButtonTop, at::kCleanLeft, 3, 47);
    const support::Ink table[] = {{"Clean, disabled", at::kButtonRow, at::kCleanLeft + 8, tk.Scheme(scheme::kDisabled), 7}};
    inks = support::WrongInks(display.grid(), table);
  });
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
  EXPECT_EQ(after_cancel_time, "28 Seconds");
  std::vector<std::string> one = {"write-mem 00440 12", "write-port 03F2 1C", "motor-off 03F2 0C"};
  std::vector<std::string> two = one;
  two.insert(two.end(), one.begin(), one.end());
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

}  // namespace
}  // namespace hs
