#pragma once
// The services every window reaches the machine through. One set is made at start-up and
// handed down by reference; values travel as arguments and results, not through here.
#include <string>

#include "platform/system/clock.h"
#include "platform/files/files.h"
#include "platform/hardware/hardware.h"
#include "platform/printers/printers.h"
#include "toolkit/toolkit.h"

namespace hs {

struct Services {
  Toolkit& tk;
  FileServices& files;
  PcHardware& hw;
  Printer& printer;
  Clock& clock;

  // Today as long date text.
  std::string Today() const { return LongDate(clock.Today()); }
};

}  // namespace hs
