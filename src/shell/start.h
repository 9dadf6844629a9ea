#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/files/files.h"

namespace hs {

// The framed notice printed when the help file is not in the current directory (CP437).
std::vector<std::string> MissingFilesNotice();

// The directory the program's files are looked for in: the current one, ending in "/".
std::string ProgramDirectory(FileServices& files);

// Start-up: clears the screen, then either runs the windows (help file present) or sounds the
// bell and prints the notice. Returns the exit status.
int Start(Console& console, FileServices& files, const std::function<int()>& run_windows);

}  // namespace hs
