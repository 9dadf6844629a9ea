/*
 * Turns dates into text and reads the time from the system: the date comes from local calendar
 * time, while Now and SleepUntil share the steady clock, so setting the wall clock does not move a
 * deadline computed from Now.
 */
#include "platform/system/clock.h"

#include <ctime>
#include <thread>

namespace hs {

std::string LongDate(const Date& d) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  // A month outside 1..12 falls back to January instead of indexing past the table; day and year
  // are printed unchecked.
  const char* month = (d.month >= 1 && d.month <= 12) ? kMonths[d.month - 1] : "January";
  return std::string(month) + " " + std::to_string(d.day) + ", " + std::to_string(d.year);
}

Date SystemClock::Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

Clock::TimePoint SystemClock::Now() {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

void SystemClock::SleepUntil(TimePoint t) { std::this_thread::sleep_until(t); }

}  // namespace hs
