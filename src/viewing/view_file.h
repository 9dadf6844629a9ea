#pragma once
#include "records/program.h"

namespace hs {

// Reads ViewFileName into ViewText and shows the viewer, answering file errors with the view error window.
void ViewFile(Program& p);

}  // namespace hs
