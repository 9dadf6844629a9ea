#pragma once
#include <cstdint>
#include <string>

#include "app/services.h"

namespace hs {

enum class RunEnd { kCompleted, kCancelled };

// Shows the progress window modally for drive index d and says how the run ended: cancelled
// when the window was quit, the run was cancelled or the drive refused to spin.
RunEnd ShowStandby(Services& s, int d);

// Runs the motor of drive index d for `interval` seconds, one countdown step a second, updating
// the progress window f and yielding once a second; unloads the window at the end or once
// cancel_flag is -1 after a second (set by the window's handlers while it yields, or here when
// the drive refuses to spin).
void RunCleaning(Services& s, Form& f, int d, int interval, std::int16_t& cancel_flag);

// The message shown when the hardware refuses a step, e.g. a real drive that cannot spin.
std::string HardwareFailureText(const std::string& reason);
// The message shown when the process that keeps the motor's countdown has gone, mid-run or
// before it; reason is the hardware's Fault().
std::string MotorGuardFailureText(std::string reason);

}  // namespace hs
