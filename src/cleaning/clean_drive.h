#pragma once
#include "cleaning/record_run.h"
#include "records/statistics.h"
#include "app/services.h"

namespace hs {

struct CleaningResult {
  bool completed = false;  // the run went its whole interval and was recorded (or offered to be)
  Statistics stats;        // the statistics after it, for the main window to show
  Statistics recorded;     // what of them is in the file, as far as this copy knows
};

// One cleaning run of drive index d (0 = A, 1 = B), from the prompt to the recorded result.
// `shown` are the statistics shown before it, `recorded` what of them this copy last read from or
// wrote to the file.
CleaningResult CleanDrive(Services& s, int d, const Statistics& shown, const Statistics& recorded);
// The same where what is shown is what was read from the file.
inline CleaningResult CleanDrive(Services& s, int d, const Statistics& stats) { return CleanDrive(s, d, stats, stats); }

}  // namespace hs
