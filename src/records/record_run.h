#pragma once
#include <cstdint>
#include <string>

#include "records/program.h"

namespace hs {

// Records a completed run in hdsweep.ini and hdsweep.log, answering disk errors with the
// recording error window. Always returns.
void RecordRun(Program& p);

// Free bytes of the current drive.
std::int32_t FreeDiskSpace(Program& p);

}  // namespace hs
