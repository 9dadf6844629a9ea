#pragma once
// The view error window: its message and buttons, chosen by error number.
#include <string>

#include "app/retry.h"

namespace hs {

// Raised by the view request itself when the file to view is not there.
constexpr int kLogMissingError = 32767;
constexpr int kHelpMissingError = 32766;

// "LOG" for exactly "hdsweep.log", "HELP" for anything else.
std::string KindWord(const std::string& view_file_name);

// The view error window for error `number` while viewing a file of kind `kind` ("LOG" or "HELP").
MessageWindow ViewErrorWindow(int number, const std::string& kind);

}  // namespace hs
