#pragma once
#include <cstdint>
#include <string>

#include "records/statistics.h"
#include "toolkit/services.h"

namespace hs {

// Records a completed run of `drive` with `note`: checks the free space, rewrites hdsweep.ini
// with `stats` dated today and appends the log line, answering disk errors with the recording
// error window. Always returns; the result is `stats` with the date of this recording once the
// statistics step has been reached.
Statistics RecordRun(Services& s, int drive, const std::string& note, Statistics stats);

// Free bytes of the current drive.
std::int32_t FreeDiskSpace(FileServices& files);

}  // namespace hs
