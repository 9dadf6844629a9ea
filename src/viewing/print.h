#pragma once
// Printing from the viewer on LPT1, with the print error window.
#include <string>

#include "app/retry.h"
#include "app/services.h"
#include "toolkit/toolkit.h"

namespace hs {

// The print error window for printer error `number`.
MessageWindow PrintErrorWindow(int number);
// The same with the printer's own line on the failure below the text, when there is one.
MessageWindow PrintErrorWindow(int number, const std::string& detail);

// Prints the text of the viewer's txtViewer, headed when `name` is the help file. On success
// the focus goes to txtViewer; a cancelled print leaves the focus alone, and ends the job of a
// print queue while a device stays open. Esc gives up a wait on the printer.
void PrintViewer(Services& s, Form& viewer, const std::string& name);

}  // namespace hs
