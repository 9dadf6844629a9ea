// Start-up: makes sure the program runs from the directory that holds its files.
#include "shell/start.h"

#include "platform/system/errors.h"
#include "records/formats.h"

namespace hs {

namespace {
// Double-line frame characters as CP437 bytes, so the notice must be printed by something that
// takes that code page.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD', kVertical = '\xBA', kLeftTee = '\xCC', kRightTee = '\xB9';

std::string Rule(char left, char right) { return std::string(5, ' ') + left + std::string(67, kHorizontal) + right; }

// Pads or cuts to the width that Rule draws: 5 + 1 + 66 + 1 + 1 = 74 columns, against 5 + 1 + 67 +
// 1. After the leading space 65 characters of text fit; anything longer is cut without notice.
std::string TextLine(const std::string& text) {
  std::string inner = " " + text;
  inner.resize(66, ' ');
  return std::string(5, ' ') + kVertical + inner + ' ' + kVertical;
}
}  // namespace

std::vector<std::string> MissingFilesNotice() {
  return {
      Rule(kTopLeft, kTopRight),
      TextLine("******************* Program files not found! ********************"),
      Rule(kLeftTee, kRightTee),
      TextLine(""),
      TextLine("For Headsweep to work correctly, it must be started from"),
      TextLine("the directory where the program files have been placed. Make that"),
      TextLine("the current directory and restart program."),
      TextLine(""),
      Rule(kLeftTee, kRightTee),
      TextLine("*** For help on changing directories consult your DOS manual. ***"),
      Rule(kBottomLeft, kBottomRight),
  };
}

std::string ProgramDirectory(FileServices& files) {
  std::string dir = files.CurrentDirectory();
  // The empty test must come first, because back() on an empty string is undefined. "/home/x"
  // becomes "/home/x/", while "/" stays as it is, so a file name can be appended directly.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

int Start(Console& console, FileServices& files, const std::function<int()>& run_windows) {
  console.Clear();
  std::string dir = ProgramDirectory(files);
  bool present = false;
  try {
    // Only the lookup is inside the try, so a DosError thrown by run_windows is not mistaken for a
    // missing help file.
    present = files.FindFile(dir + kHelpFile).has_value();
  } catch (const DosError&) {
    present = false;  // an unreadable directory holds no help file we could show
  }
  if (present) return run_windows();
  console.Bell();
  console.PrintLine("");
  for (const auto& line : MissingFilesNotice()) console.PrintLine(line);
  console.PrintLine("");
  // The notice path also ends with status 0, so the status alone does not tell it from a run that
  // returned 0.
  return 0;
}

}  // namespace hs
