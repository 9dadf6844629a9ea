#pragma once
#include "records/program.h"

namespace hs {

// Shows the progress window modally for SelectedDrive; CancelFlag tells how it ended.
void ShowStandby(Program& p);

}  // namespace hs
