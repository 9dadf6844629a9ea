#pragma once
#include <optional>

#include "records/statistics.h"
#include "app/services.h"

namespace hs {

// One cleaning run of drive index d (0 = A, 1 = B), from the prompt to the recorded result,
// starting from the main window's tally. The tally after it once the run went its whole interval
// and was recorded (or offered to be); nothing when it was not completed, which changes nothing.
std::optional<Tally> CleanDrive(Services& s, int d, const Tally& before);

}  // namespace hs
