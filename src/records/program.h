#pragma once
// The program-wide values and the services the windows reach the machine through.
// One object is made at start-up and handed to every window, so each test starts clean.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/hardware.h"
#include "platform/printer.h"
#include "toolkit/toolkit.h"

namespace hs {

inline const std::string kCrLf = "\r\n";
inline const std::string kLogFile = "hdsweep.log";
inline const std::string kHelpFile = "hdsweep.hlp";
inline const std::string kStatsFile = "hdsweep.ini";

struct SharedValues {
  std::int16_t DriveCount = 0;
  std::int16_t SelectedDrive = 0;
  std::int16_t CancelFlag = 0;
  std::int16_t CleanInterval = 0;
  std::string LogNote;
  std::int16_t CleanCountA = 0;
  std::int16_t CleanCountB = 0;
  std::string LastRunDate;
  std::string ViewFileName;
  std::string ViewText;
  std::string CrLf;
};

struct Program {
  Toolkit& tk;
  FileServices& files;
  PcHardware& hw;
  Printer& printer;
  Clock& clock;
  SharedValues v;

  // Today as long date text.
  std::string TodayText() { return LongDate(clock.Today()); }
};

// Plain count text: decimal digits, a minus sign only when negative.
inline std::string CountText(int n) { return std::to_string(n); }

}  // namespace hs
