#pragma once
// The view error window: its message and buttons, chosen by error number.
#include <initializer_list>
#include <string>

#include "toolkit/toolkit.h"

namespace hs {

// Raised by the view request itself when the file to view is not there.
constexpr int kLogMissingError = 32767;
constexpr int kHelpMissingError = 32766;

struct ErrorWindow {
  std::string text;  // lines joined with CR LF, no line end after the last
  Buttons buttons;
  std::string title;
};

// Message text: the lines joined with CR LF, nothing after the last.
std::string JoinLines(std::initializer_list<std::string> lines);

// "LOG" for exactly "hdsweep.log", "HELP" for anything else.
std::string KindWord(const std::string& view_file_name);

// The view error window for error `number` while viewing a file of kind `kind` ("LOG" or "HELP").
ErrorWindow ViewErrorWindow(int number, const std::string& kind);

}  // namespace hs
