#pragma once
// Calendar date and monotonic time, behind one interface so tests run on a virtual clock.
#include <chrono>
#include <string>

namespace hs {

struct Date {
  int year = 1995;
  int month = 1;  // 1..12
  int day = 1;
};

// "mmmm d, yyyy": July 4, 1995.
std::string LongDate(const Date& d);

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
  virtual ~Clock() = default;
  virtual Date Today() = 0;  // local time
  virtual TimePoint Now() = 0;
  virtual void SleepUntil(TimePoint t) = 0;
};

class SystemClock final : public Clock {
 public:
  Date Today() override;
  TimePoint Now() override;
  void SleepUntil(TimePoint t) override;
};


}  // namespace hs
