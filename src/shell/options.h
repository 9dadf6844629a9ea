#pragma once
// The command line: the program itself takes no arguments; these few answer questions about it
// without opening the screen or needing the help file.
#include <string>
#include <vector>

namespace hs {

enum class Action { kRun, kHelp, kVersion, kCheckHardware, kUsageError };

struct Options {
  Action action = Action::kRun;
  std::string bad;  // the argument that was not understood, for kUsageError
};

// args excludes the program name.
Options ParseOptions(const std::vector<std::string>& args);

// What --help prints: usage, the settings read from the environment, the files.
std::string UsageText();
// What --version prints: one line.
std::string VersionText();

}  // namespace hs
