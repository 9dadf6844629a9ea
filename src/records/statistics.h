#pragma once
#include "records/program.h"

namespace hs {

// Loads CleanCountA, CleanCountB and LastRunDate from hdsweep.ini when it exists.
// Never writes and never stops the program: a damaged file keeps the current values
// for whatever it does not hold soundly.
void ReadStatistics(Program& p);

// Sets LastRunDate to today and rewrites hdsweep.ini whole (throws DosError).
void WriteStatistics(Program& p);

}  // namespace hs
