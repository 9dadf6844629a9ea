#include "app/hold.h"

#include <chrono>

namespace hs {

void HoldUntil(Toolkit& tk, Clock& clock, Clock::TimePoint until, const std::function<bool()>& give_up) {
  for (;;) {
    tk.CheckInterrupt();
    if (give_up && give_up()) return;
    const Clock::TimePoint now = clock.Now();
    if (now >= until) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    // A display that cannot wait (a scripted one) leaves the waiting to the clock.
    if (!tk.display().Hold(left)) clock.SleepUntil(until);
  }
}

}  // namespace hs
