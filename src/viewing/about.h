#pragma once
#include "records/program.h"

namespace hs {

// Shows the About window modally.
void ShowAbout(Program& p);

}  // namespace hs
