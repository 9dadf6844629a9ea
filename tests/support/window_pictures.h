#pragma once
// The main and progress windows as they open, for the tests that place them on different screens.
#include <string>

namespace hs::support {

// Two drives, nothing cleaned yet, on July 4, 1995; the focus on the hidden button.
inline constexpr const char* kMainWindowTwoDrives = R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║                                              ║
║ ┌─ Available Drives ───────────────────────┐ ║
║ │ ┌─────────────┐ ┌──────────────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
║ │ │   Drive B   │ │      operation.      │ │ ║
║ │ └─────────────┘ └──────────────────────┘ │ ║
║ └──────────────────────────────────────────┘ ║
║ ┌─ Statistics ─────────────────────────────┐ ║
║ │ Current  Date: July 4, 1995              │ ║
║ │ Date Last Run:                           │ ║
║ │ Drive A: cleaned 0 Times                 │ ║
║ │ Drive B: cleaned 0 Times                 │ ║
║ └──────────────────────────────────────────┘ ║
║                                              ║
║ Press F1 for Help / F2 for Log / F10 to Quit ║
╚══════════════════════════════════════════════╝
)";

// The progress window before a run, for the given drive letter: 30 seconds, nothing done yet,
// btnClean focused (its double border).
inline std::string ProgressWindowReady(char drive) {
  std::string picture = R"(
╔═════════════════ Progress Window ═════════════════╗
║                                                   ║
║  ┌─────────────────────────────────────────────┐  ║
║  │ Drive: ?             Total Time: 30 Seconds │  ║
║  │ ┌────────────────────────────────────┐┌──┐▲ │  ║
║  │ │ Set cleaning interval (default 30) ││30│■ │  ║
║  │ └────────────────────────────────────┘└──┘▼ │  ║
║  └─────────────────────────────────────────────┘  ║
║  ┌─────────────────────────────────────────────┐  ║
║  │ Percent Done: 0%     Time  Left: 30 Seconds │  ║
║  │ ┌─────────────────────────────────────────┐ │  ║
║  │ │ Ready... ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒ │ │  ║
║  │ └─────────────────────────────────────────┘ │  ║
║  └─────────────────────────────────────────────┘  ║
║                                                   ║
║  ╔═════════════════╗        ┌──────────────────┐  ║
║  ║      Clean      ║        │   Quit to Main   │  ║
║  ╚═════════════════╝        └──────────────────┘  ║
║  Press [ALT + C] to Clean  / ESC to Quit to Main  ║
╚═══════════════════════════════════════════════════╝
)";
  picture[picture.find("Drive: ") + 7] = drive;
  return picture;
}

}  // namespace hs::support
