#pragma once
#include <functional>

#include "platform/system/clock.h"
#include "toolkit/toolkit.h"

namespace hs {

// Sleeps until `until` by `clock` in as few wake-ups as the display allows, keeping the input
// that arrives for the next turn of the event loop. Throws Interrupted as soon as a terminating
// signal is pending. Returns early once give_up says so; it is asked whenever the display wakes
// early (a child process ended).
void HoldUntil(Toolkit& tk, Clock& clock, Clock::TimePoint until, const std::function<bool()>& give_up = nullptr);

}  // namespace hs
