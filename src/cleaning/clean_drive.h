#pragma once
#include <functional>

#include "records/program.h"

namespace hs {

// What a cleaning run needs of the main window it was started from.
struct MainWindowHooks {
  std::function<void()> show_statistics;
  std::function<void()> focus_dummy;
};

// One cleaning run of drive index d (0 = A, 1 = B), from the prompt to the recorded result.
void CleanDrive(Program& p, int d, const MainWindowHooks& main);

}  // namespace hs
