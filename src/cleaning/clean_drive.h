#pragma once
#include "records/statistics.h"
#include "toolkit/services.h"

namespace hs {

struct CleaningResult {
  bool completed = false;  // the run went its whole interval and was recorded (or offered to be)
  Statistics stats;        // the statistics after it, for the main window to show
};

// One cleaning run of drive index d (0 = A, 1 = B), from the prompt to the recorded result.
// `stats` are the statistics shown before it.
CleaningResult CleanDrive(Services& s, int d, const Statistics& stats);

}  // namespace hs
