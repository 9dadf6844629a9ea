#pragma once
#include <cstdint>
#include <string>

#include "records/statistics.h"
#include "app/services.h"

namespace hs {

// Records a completed run of `drive` with `note`: checks the free space, rewrites hdsweep.ini
// dated today with this copy's unrecorded runs added to what the file holds now, and appends the
// log line, answering disk errors with the recording error window. The files are written under
// the recording lock (see WaitForRecordingLock); a terminating signal that ends the wait for it
// has the run written without it, then throws Interrupted. Always returns the tally
// after it: the date shown is today once the statistics step has been reached; a file written
// makes both its values.
Tally RecordRun(Services& s, int drive, const std::string& note, Tally tally);

// Free bytes of the current drive.
std::int32_t FreeDiskSpace(FileServices& files);

}  // namespace hs
