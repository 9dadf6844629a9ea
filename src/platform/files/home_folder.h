#pragma once
#include <string>
#include <vector>

#include "platform/files/held_folder.h"
#include "platform/system/linux_syscalls.h"

namespace hs {

// The working folder, held: `home`, created with its parents when missing, or the current folder
// when `home` is empty. A created or existing `home` gets a copy of the first help file in
// `help_sources` that exists when it holds none (in any letter case); one that already has one is
// left as it is. Throws std::runtime_error with a message for standard error when `home` cannot be
// made or entered; a help file that cannot be copied is not an error here: the start-up check then
// says the program files are missing.
HeldFolder EnterHomeFolder(const std::string& home, const std::vector<std::string>& help_sources,
                           Syscalls& sys = RealSyscalls());

// Refuses the working folder, or one of the files `names` in it, when it belongs to a user other
// than the one the program runs as, as git refuses a repository of dubious ownership: its owner
// could put links there that lead the program's writes into files of its user. `allowed`
// (HDSWEEP_SAFE_FOLDER) names a folder to use all the same, or "*" for any. Throws
// std::runtime_error with the lines for standard error, the way to allow it included. To be
// called once the program runs as the user it will stay.
void RefuseForeignOwnership(const HeldFolder& folder, const std::vector<std::string>& names, const char* allowed);

// Where the installed help file is: beside the running program, in bin/../share/hdsweep.
std::vector<std::string> InstalledHelpFiles(Syscalls& sys = RealSyscalls());

}  // namespace hs
