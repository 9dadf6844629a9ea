#pragma once
// The statistics file hdsweep.ini: section line, last-run date, count of A, count of B.
#include <cstdint>
#include <string>

#include "platform/files/files.h"

namespace hs {

struct Statistics {
  std::string last_run_date;  // long date text of the last recorded run
  std::int16_t count_a = 0;   // completed runs of drive A
  std::int16_t count_b = 0;   // and of drive B

  std::int16_t Count(int drive) const { return drive == 0 ? count_a : count_b; }
  // One more completed run of `drive`; a count at the top of its range stays there.
  Statistics WithRun(int drive) const;
  bool operator==(const Statistics&) const = default;
};

// A recording's counts on their way from the main window to the file and back: the statistics a
// window shows, and what of them this copy last read from or wrote to the file.
struct Tally {
  Statistics shown;
  Statistics recorded;
  bool operator==(const Tally&) const = default;
};

// The statistics held in hdsweep.ini, over `current`: a missing file, or whatever a damaged
// file does not hold soundly, keeps the value from `current`. Never throws.
Statistics ReadStatistics(FileServices& files, Statistics current = {});

// What to write when the file holds `in_file` at recording time: the runs this copy counted since
// it last read or wrote the file (`shown` less `recorded`) go on top of what is there, so runs
// another copy recorded meanwhile are kept. Counts stay within their range; the date is in_file's.
Statistics AddOwnRuns(const Statistics& in_file, const Statistics& recorded, const Statistics& shown);

// Rewrites hdsweep.ini whole with `s` (throws DosError).
void WriteStatistics(FileServices& files, const Statistics& s);

}  // namespace hs
