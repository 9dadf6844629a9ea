#pragma once
// The checks of one cleaning run on the emulated PC: the program's port trace against QEMU's
// register trace, the length of each step, and what the run's way out must leave behind.
#include <string>
#include <vector>

#include "qemu/cleaning_runs.h"

namespace hs::qemu {

// Prints the run's two traces side by side, checks them against QEMU's register log, and adds
// the run's row to the table of ways out. `late` and `tolerance` (s) bound a step's length.
void Judge(const Pending& p, const std::vector<std::string>& log, double late, double tolerance,
           std::vector<std::string>& ways);

}  // namespace hs::qemu
