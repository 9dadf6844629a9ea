#pragma once
#include <string>

#include "records/program.h"

namespace hs {

// Shows the progress window modally for SelectedDrive; CancelFlag tells how it ended.
void ShowStandby(Program& p);

// Runs the motor of drive index d for CleanInterval seconds, one countdown step a second,
// updating the progress window and yielding once a second; unloads the window at the end or
// after a cancel. f is the loaded progress window.
void RunCleaning(Program& p, Form& f, int d);

// The message shown when the hardware refuses a step, e.g. a real drive that cannot spin.
std::string HardwareFailureText(const std::string& reason);

}  // namespace hs
