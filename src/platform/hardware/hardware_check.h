#pragma once
// `hdsweep --check-hardware`: what each back end would do on this machine, found without
// opening the screen and without writing to the controller.
#include <string>

#include "platform/hardware/pc_hardware.h"
#include "platform/system/syscalls.h"

namespace hs {

struct HardwareCheck {
  std::string text;  // lines ending in newlines, for stdout
  int status = 0;    // 0 when the chosen back end can run, 1 otherwise
};

HardwareCheck CheckHardware(const HardwareOptions& chosen, Syscalls& sys);

}  // namespace hs
