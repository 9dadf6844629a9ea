// The program's side of the talk with the motor guardian: arming, and taking its count.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>

#include "guardian_fixture.h"
#include "platform/system/signals.h"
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

// An arm right after the guardian's last word, for the drive it was last told of, only sets
// the timer: the word shows it answers, and the timer wakes nobody. Another drive, or a pause
// since (a stop between steps, a new run), and the arm asks it again and waits for its answer,
// so one that is gone or stopped is found before the motor goes on.
TEST(MotorGuardian, AnArmRightAfterAReportForTheSameDriveOnlySetsTheTimer) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds pause;                // between the first step's report and the second arm
    std::uint8_t dor;                  // of the second arm; the first is 1C
    std::deque<Arrival> after_report;  // what the guardian says after its first report
    Calls second_arm;                  // what the second arm does
    std::int64_t arm_returns_at_ms;
    const char* lost;                  // after the second step's expiry; empty: confirmed
  };
  const Case cases[] = {
      {"at once, the same drive: the timer alone", milliseconds(2), 0x1C, {{1980, 'x'}},
       {"settimer fd=5 @1980"}, 991, ""},
      {"at once, but it stopped since: the program finds it silent", milliseconds(2), 0x1C, {},
       {"settimer fd=5 @1980"}, 991, "the motor guardian did not switch the motor off"},
      {"at once, another drive: asked and waited for", milliseconds(2), 0x2D, {{1500, 'a'}, {1980, 'x'}},
       {"send fd=3 A 2D @1980"}, 1500, ""},
      {"after a pause: asked and waited for", milliseconds(100), 0x1C, {{1500, 'a'}, {1980, 'x'}},
       {"send fd=3 A 1C @1980"}, 1500, ""},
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
    f.sys.TakeCalls();
    f.guardian->Arm(c.dor, Clock::TimePoint(milliseconds(1980)));
    EXPECT_EQ(f.sys.TakeCalls(), c.second_arm);
    EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(c.arm_returns_at_ms)));
    f.clock.now = Clock::TimePoint(milliseconds(1980));
    EXPECT_EQ(f.guardian->ConfirmExpired(), *c.lost == 0);
    EXPECT_EQ(f.guardian->Lost(), c.lost);
  }
}

// Only a word from the guardian makes the next arm a timer's alone: two arms in a row without
// one in between (a count moved mid-step, then the next step) ask it the second time.
TEST(MotorGuardian, ASecondArmWithoutAWordBetweenAsksAgain) {
  using std::chrono::milliseconds;
  GuardianFixture f({{5, 'a'}, {989, 'x'}, {995, 'a'}, {60000, 0}});
  f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(989)));
  f.clock.now = Clock::TimePoint(milliseconds(989));
  ASSERT_TRUE(f.guardian->ConfirmExpired());
  f.sys.TakeCalls();
  f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(1980)));
  f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(1990)));
  EXPECT_EQ(f.sys.TakeCalls(), (Calls{"settimer fd=5 @1980", "send fd=3 A 1C @1990"}));
  EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(995)));
}

// The program switched the motor off itself: the timer is cleared, so the guardian does not
// act on it; a guardian already lost is left alone.
TEST(MotorGuardian, ADisarmClearsTheTimer) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    bool lost_first;
    Calls disarm;
  };
  const Case cases[] = {
      {"there", {{5, 'a'}, {60000, 0}}, false, {"settimer fd=5 off"}},
      {"gone", {{5, 'a'}, {10, 0}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianFixture f(c.arrivals);
    f.guardian->Arm(0x1C, Clock::TimePoint(std::chrono::milliseconds(989)));
    if (c.lost_first) {
      f.clock.now = Clock::TimePoint(std::chrono::milliseconds(20));
      EXPECT_FALSE(f.guardian->Lost().empty());
    }
    f.sys.TakeCalls();
    f.guardian->Disarm();
    EXPECT_EQ(f.sys.TakeCalls(), c.disarm);
    EXPECT_EQ(f.sys.timer_at.has_value(), false);
  }
}

// The expiry's motor-off is confirmed by the guardian's count, which the program waits for a
// short grace; a count from before the arm's answer is an earlier step's, the answer says. Messages that have come
// by the time the program looks are read in one go, each in its turn, and an end only after them.
TEST(MotorGuardian, TheCountConfirmsTheMotorOffWithinAShortGrace) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;
    bool confirmed;
    const char* lost;
    std::int64_t done_at_ms;
  };
  const Case cases[] = {
      {"counted at the expiry", {{5, 'a'}, {989, 'x'}, {60000, 0}}, true, "", 989},
      {"counted late, within the grace", {{5, 'a'}, {1100, 'x'}, {60000, 0}}, true, "", 1100},
      {"counted after the grace", {{5, 'a'}, {1300, 'x'}, {60000, 0}}, false,
       "the motor guardian did not switch the motor off", 1239},
      {"the count and the end at once", {{5, 'a'}, {989, 'x'}, {989, 0}}, true, "the motor guardian has ended", 989},
      {"the end instead of the count", {{5, 'a'}, {1000, 0}}, false, "the motor guardian has ended", 1000},
      {"a count from before the answer, read after it", {{5, 'x'}, {5, 'a'}, {60000, 0}}, false,
       "the motor guardian did not switch the motor off", 1239},
      {"counted right after the answer (an expiry due at once)", {{5, 'a'}, {6, 'x'}, {60000, 0}}, true, "", 989},
      {"more than one read's worth before the answer",
       {{5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'R'}, {5, 'a'}, {989, 'x'}, {60000, 0}}, true, "", 989},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardianFixture f(c.arrivals);
    f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(989)));
    EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(5)));
    f.clock.now = Clock::TimePoint(milliseconds(989));
    EXPECT_EQ(f.guardian->ConfirmExpired(), c.confirmed);
    EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(c.done_at_ms)));
    EXPECT_EQ(f.guardian->Lost(), c.lost);
  }
}

// Unasked, the guardian sends nothing but its end, which comes with its exit's SIGCHLD: after a
// first look, asking whether it is lost makes no call until a child has ended.
TEST(MotorGuardian, LostLooksAgainOnlyOnceAChildHasEnded) {
  using std::chrono::milliseconds;
  InstallSignalHandlers();
  GuardianFixture f({{5, 'a'}, {100, 0}});
  f.guardian->Arm(0x1C, Clock::TimePoint(milliseconds(989)));
  EXPECT_EQ(f.guardian->Lost(), "");
  f.clock.now = Clock::TimePoint(milliseconds(500));
  f.sys.TakeCalls();
  EXPECT_EQ(f.guardian->Lost(), "");
  EXPECT_EQ(f.sys.TakeCalls(), Calls{});
  std::raise(SIGCHLD);
  EXPECT_EQ(f.guardian->Lost(), "the motor guardian has ended");
}

}  // namespace
}  // namespace hs
