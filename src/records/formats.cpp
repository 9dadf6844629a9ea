/*
 * Builds the usage log's header and entry lines as plain strings without line ends, and joins
 * lines with CR LF for multi-line text.
 */
#include "records/formats.h"

namespace hs {
namespace {
// The note column: the date is padded to here, then two blanks.
constexpr std::size_t kDateColumnsEnd = 26;
}  // namespace

std::string CentredTitle(const std::string& text) {
  // Signed, so text over 76 characters gives a negative pad, taken as none; "Useage Log" (10) gets
  // 33.
  const int pad = (76 - static_cast<int>(text.size())) / 2;
  return std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ') + text;
}

std::vector<std::string> LogHeader() {
  return {"",
          CentredTitle("Quillworks"),
          CentredTitle("Headsweep v1.0"),
          CentredTitle("Useage Log"),
          "",
          "",
          "Drive  Date Cleaned         Drive Maintenance Notes",
          std::string(74, '_'),
          ""};
}

std::string LogEntryLine(int drive, const std::string& date, const std::string& note) {
  std::string line = " ";
  line += DriveLetter(drive);
  line += ":    " + date;
  // The date starts after 7 characters, so one longer than 19 skips the padding and pushes its
  // note right of the header's notes column.
  if (line.size() < kDateColumnsEnd) line.append(kDateColumnsEnd - line.size(), ' ');
  return line + "  " + note;
}

std::string JoinLines(std::initializer_list<std::string> lines) {
  std::string out;
  bool first = true;
  for (const std::string& l : lines) {
    // Testing a flag rather than an empty `out` keeps the break after an empty first line.
    if (!first) out += kCrLf;
    out += l;
    first = false;
  }
  return out;
}

}  // namespace hs
