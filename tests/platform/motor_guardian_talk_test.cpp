// The program's side of the talk with the motor guardian: arming, and reading its reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>

#include "guardian_fixture.h"
#include "support/error_of.h"

namespace hs {
namespace {

using namespace guardian_test;
using support::MessageOf;

TEST(MotorGuardian, ArmingWaitsForTheAnswerAndAGoneGuardianIsAFault) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    const char* error;  // of Arm; empty: armed
  };
  const Case cases[] = {
      {"answers", {{5, 'a'}, {60000, 0}}, ""},
      {"ended", {{5, 0}}, "hdsweep: the motor guardian has ended"},
      {"stopped or hung: no answer within a second", {{5000, 'a'}}, "hdsweep: the motor guardian does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianFixture f(c.arrivals);
    EXPECT_EQ(MessageOf([&] { f.guardian->Arm(0x1C, Clock::TimePoint(std::chrono::milliseconds(989))); }),
              *c.error ? c.error : "(no error)");
    EXPECT_EQ(f.sys.calls.front(), "send fd=3 A 1C @989");
    EXPECT_EQ(f.guardian->Lost().empty(), *c.error == 0);
  }
}

// An arm right after the guardian's last word is not waited for: the word shows it answers, and
// the arm's answer is read with the step's report, which must bring it. After a pause (a stop
// between steps, a new run) the arm waits for its answer again.
TEST(MotorGuardian, AnArmRightAfterAReportIsAnsweredWithTheNextReport) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds pause;                   // between the first step's report and the second arm
    std::deque<Arrival> after_report;     // what the guardian says after its first report
    std::int64_t arm_returns_at_ms;
    bool second_report;                   // whether the second step's report is confirmed
  };
  const Case cases[] = {
      {"at once: not waited for", milliseconds(2), {{1500, 'a'}, {1980, 'x'}}, 991, true},
      {"its answer never comes", milliseconds(2), {{1980, 'x'}}, 991, false},
      {"after a pause: waited for", milliseconds(100), {{1500, 'a'}, {1980, 'x'}}, 1500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<Arrival> arrivals = {{5, 'a'}, {989, 'x'}};
    for (const Arrival& a : c.after_report) arrivals.push_back(a);
    arrivals.push_back({60000, 0});
    GuardianFixture f(arrivals);
    f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(989)));
    f.clock.now = Clock::TimePoint(milliseconds(989));
    ASSERT_TRUE(f.guardian->ConfirmExpired());
    f.clock.now += c.pause;
    f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(1980)));
    EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(c.arm_returns_at_ms)));
    f.clock.now = Clock::TimePoint(milliseconds(1980));
    EXPECT_EQ(f.guardian->ConfirmExpired(), c.second_report);
    EXPECT_EQ(f.guardian->Lost(), c.second_report ? "" : "the motor guardian does not answer");
  }
}

// What has come by the time the program looks is read in one go; each message still counts in
// its turn, an end only after the messages before it, and what follows the one looked for is
// kept for the next look.
TEST(MotorGuardian, MessagesReadTogetherEachCountInTheirTurn) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    bool confirmed;
    const char* lost;
  };
  const Case cases[] = {
      {"the answer, the report and the end at once", {{5, 'a'}, {5, 'x'}, {5, 0}}, true,
       "the motor guardian has ended"},
      {"the report and the end at once", {{5, 'a'}, {989, 'x'}, {989, 0}}, true, "the motor guardian has ended"},
      {"the end instead of the report", {{5, 'a'}, {989, 0}}, false, "the motor guardian has ended"},
      {"more than one read's worth before the report",
       {{5, 'a'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'x'}, {60000, 0}}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianFixture f(c.arrivals);
    f.guardian->Arm(0x1C, Clock::TimePoint(std::chrono::milliseconds(989)));
    EXPECT_EQ(f.clock.now, Clock::TimePoint(std::chrono::milliseconds(5)));
    f.clock.now = Clock::TimePoint(std::chrono::milliseconds(989));
    EXPECT_EQ(f.guardian->ConfirmExpired(), c.confirmed);
    EXPECT_EQ(f.guardian->Lost(), c.lost);
  }
}

}  // namespace
}  // namespace hs
