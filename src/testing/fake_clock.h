#pragma once
#include "platform/system/clock.h"

namespace hs {

// Time moves only when told, or when someone sleeps.
class FakeClock final : public Clock {
 public:
  Date today{1995, 7, 5};
  TimePoint now{};
  Date Today() override { return today; }
  TimePoint Now() override { return now; }
  void SleepUntil(TimePoint t) override {
    if (t > now) now = t;
  }
  void Advance(Duration d) { now += d; }
};

}  // namespace hs
