#pragma once
#include "platform/system/clock.h"
#include "toolkit/toolkit.h"

namespace hs {

// Sleeps until `until` by `clock` in as few wake-ups as the display allows, keeping the input
// that arrives for the next turn of the event loop. Throws Interrupted as soon as a terminating
// signal is pending.
void HoldUntil(Toolkit& tk, Clock& clock, Clock::TimePoint until);

}  // namespace hs
