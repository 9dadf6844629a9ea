#pragma once
#include "records/program.h"

namespace hs {

// Shows the log note dialog modally; LogNote holds the note afterwards.
void ShowQuery(Program& p);

}  // namespace hs
