#pragma once
// The program's files and the text forms they are written in.
#include <initializer_list>
#include <string>
#include <vector>

namespace hs {

// The line end of the DOS text files and of every multi-line text the windows show.
inline const std::string kCrLf = "\r\n";

// The lines joined with CR LF, nothing after the last.
std::string JoinLines(std::initializer_list<std::string> lines);

inline const std::string kLogFile = "hdsweep.log";
inline const std::string kHelpFile = "hdsweep.hlp";
inline const std::string kStatsFile = "hdsweep.ini";

// Plain count text: decimal digits, a minus sign only when negative.
inline std::string CountText(int n) { return std::to_string(n); }

// 'A' for drive index 0, 'B' for 1.
inline char DriveLetter(int drive) { return static_cast<char>('A' + drive); }

// A centred title line: `text` after (76 - its length) div 2 blanks, nothing after it.
std::string CentredTitle(const std::string& text);

// The nine lines a new usage log starts with.
std::vector<std::string> LogHeader();

// One usage log line: drive letter, date, note, the note starting in a fixed column.
std::string LogEntryLine(int drive, const std::string& date, const std::string& note);

}  // namespace hs
