#pragma once
// Printing from the viewer on LPT1, with the print error window.
#include <string>

#include "records/program.h"
#include "toolkit/toolkit.h"
#include "viewing/view_errors.h"

namespace hs {

// The print error window for printer error `number`.
ErrorWindow PrintErrorWindow(int number);

// `text` preceded by (76 - its length) div 2 blanks.
std::string CentredTitle(const std::string& text);

// Prints the text of the viewer's txtViewer, headed when the help file is shown. On success
// the focus goes to txtViewer; a cancelled print leaves the channel open and the focus alone.
void PrintViewer(Program& p, Form& viewer);

}  // namespace hs
