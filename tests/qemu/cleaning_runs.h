#pragma once
// Cleaning runs on the emulated PC, typed at the program over the serial console, each ended by
// one way out, with what the guest recorded of it.
#include <string>
#include <vector>

#include "qemu/emulated_machine.h"

namespace hs::qemu {

enum class Way { kRecord, kTermInSpinUp, kTerm, kKill, kKillAll, kStop, kGuardianSignals, kResize, kEscThenExit };

inline const char* WayName(Way w) {
  switch (w) {
    case Way::kRecord: return "run to the end, note saved, F10";
    case Way::kTermInSpinUp: return "SIGTERM inside the spin-up wait";
    case Way::kTerm: return "SIGTERM while a step counts down";
    case Way::kKill: return "SIGKILL while a step counts down";
    case Way::kKillAll: return "killall -9 hdsweep mid-step";
    case Way::kStop: return "SIGSTOP mid-step, CONT 2 s later";
    case Way::kGuardianSignals: return "16 signals to the guardian, KILL";
    case Way::kResize: return "resize (SIGWINCH) at a step's start";
    case Way::kEscThenExit: return "Esc mid-run, then Exit (F10)";
  }
  return "";
}

struct Case {
  std::string name;
  std::string backend;
  char drive;
  int interval;
  Way way;
  bool sudo = false;  // started as root by sudo for uid 65534: SUDO_UID and SUDO_GID set
};

struct Outcome {
  std::string name;
  std::vector<std::string> program;     // the program's trace
  int status = -1;
  std::vector<std::string> stderr_lines;
  std::string at;                       // what the event helper saw
  std::vector<std::string> kernel;      // kernel log lines added
  std::string ini_owner;                // uid owning hdsweep.ini after the run
};

struct Pending {
  Case c;
  int id;
  Outcome o;
};

// Types the run on the chosen drive, ends it the case's way and collects the traces. Writes the
// case's marker `id` to 0x3F3 first and 0 after.
Outcome RunCase(Machine& m, const Case& c, int id);

}  // namespace hs::qemu
