#pragma once
// Printing from the viewer on LPT1, with the print error window.
#include <string>

#include "toolkit/retry.h"
#include "toolkit/services.h"
#include "toolkit/toolkit.h"

namespace hs {

// The print error window for printer error `number`.
MessageWindow PrintErrorWindow(int number);

// Prints the text of the viewer's txtViewer, headed when `name` is the help file. On success
// the focus goes to txtViewer; a cancelled print leaves the channel open and the focus alone.
void PrintViewer(Services& s, Form& viewer, const std::string& name);

}  // namespace hs
