// The real program end to end: start-up, the main window, a cleaning run to its recorded files,
// the viewers, printing and About.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

// --- Start-up and the main window ---------------------------------------------------------

TEST_F(ProgramTest, MainWindowSitsAtItsPlaceWithItsColours) {
  // Both cases put the bottom border on row 21: with drive B the window starts at row 2 and is 20
  // rows high (2 + 19), without it it starts at row 3 and is one row shorter (3 + 18). The key
  // line therefore stays on row 20.
  struct Case {
    const char* equipment;
    int top;       // screen row of the top border
    int key_line;  // screen row of the key line
    bool drive_b;
  } cases[] = {
      {"0x41", 2, 20, true},
      {"0x01", 3, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.equipment);
    PtyHarness& h = LaunchMain({{"HDSWEEP_EQUIPMENT", c.equipment}});
    EXPECT_TRUE(h.AltScreen());
    const int bottom = c.top + (c.drive_b ? 19 : 18);
    EXPECT_EQ(h.CharAt(c.top, 16), "╔") << h.Dump();
    EXPECT_EQ(h.CharAt(c.top, 63), "╗") << h.Dump();
    EXPECT_EQ(h.CharAt(bottom, 16), "╚") << h.Dump();
    EXPECT_EQ(h.CharAt(bottom, 63), "╝") << h.Dump();
    // The box covers columns 16 to 63, which is 48 cells and leaves 16 free on either side of an
    // 80-column screen.
    EXPECT_EQ(h.RowText(c.top - 1, 16, 48), std::string(48, ' ')) << "anything above the window";
    EXPECT_EQ(h.Find("Headsweep v1.0").row, c.top);
    EXPECT_EQ(h.Find("Exit  Clean  View Log  Help").row, c.top + 1);
    EXPECT_EQ(h.Find(kKeyLine).row, c.key_line);
    EXPECT_EQ(h.Find(kKeyLine).col, 18) << "key line not centred in its label";
    EXPECT_EQ(h.HasText("Drive B"), c.drive_b) << h.Dump();
    EXPECT_EQ(h.HasText("Drive B: cleaned 0 Times"), c.drive_b);
    EXPECT_TRUE(h.HasText("Drive A: cleaned 0 Times"));
    const int label1 = c.top + 12;
    // The opening part takes 17 cells and the closing bar one, so the padding is what is left of
    // 44. A 12-character date such as "July 4, 1995" gets 14 blanks.
    EXPECT_EQ(h.RowText(label1, 18, 44), "│ Current  Date: " + today_ + std::string(44 - 17 - today_.size() - 1, ' ') + "│");
    // The label text is 14 characters, so the 16 cells end in two blanks: its own space and the
    // first cell of the date, which is still empty before a first run.
    EXPECT_EQ(h.RowText(label1 + 1, 20, 16), "Date Last Run:  ");

    // Label1 is 15 + date length wide because "Current  Date: " has 15 characters, so the check
    // stops at the last cell of the date and leaves the padding out.
    struct Span {
      const char* what;
      int row, col, width;
      int fg, bg;  // program colour numbers; -1: not checked
    } spans[] = {
        {"title bar", c.top, 17, 46, -1, 1},
        {"menu bar", c.top + 1, 17, 46, -1, 9},
        {"Label1", label1, 20, 15 + static_cast<int>(today_.size()), 14, 7},
        {"key line", c.key_line, 17, 46, 0, 9},
        {"window body", c.top + 2, 17, 46, -1, 7},
    };
    for (const auto& s : spans) {
      for (int col = s.col; col < s.col + s.width; ++col) {
        Cell cell = h.CellAt(s.row, col);
        if (s.fg >= 0) {
          // A fatal check here ends the whole test at the first wrong cell, so one wrong bar does
          // not report 46 failures.
          ASSERT_EQ(cell.cga_fg(), s.fg) << s.what << " col " << col << ": " << h.DumpColors(s.row);
        }
        ASSERT_EQ(cell.cga_bg(), s.bg) << s.what << " col " << col << ": " << h.DumpColors(s.row);
      }
    }
    ExitWithEsc();
    // A fatal failure inside ExitWithEsc returns from that helper alone. This stops the loop, so
    // the second case is not launched after a first one that failed in any check.
    if (HasFailure()) return;
  }
}

// The prompt's shell writes something first, so the clear at exit shows.
TEST_F(ProgramTest, EscClearsTheScreenAndExitsWithZero) {
  LaunchOptions o = Options();
  const std::string program = o.path;
  o.path = "/bin/sh";
  // With exec the program takes the shell's place, so the exit status read below is its own and
  // not one passed on by sh. The path stands in single quotes and must not contain one itself.
  o.args = {"-c", "printf 'old prompt line\\r\\n'; exec '" + program + "'"};
  PtyHarness& h = Launch(o);
  ASSERT_NO_FATAL_FAILURE(WaitMain());
  // Start-up cleared the normal screen before the windows took the alternate one.
  ASSERT_FALSE(h.NormalScreenAtAltEntry().empty());
  // The harness copies the normal screen just before the switch. Without the clear at start-up,
  // row 0 of that copy would still hold "old prompt line".
  for (const auto& row : h.NormalScreenAtAltEntry()) EXPECT_EQ(row, std::string(80, ' '));
  h.Press(Key::kEsc);
  ExitStatus st = h.WaitExit(10s);
  EXPECT_TRUE(st.Exited(0)) << st.ToString();
  EXPECT_FALSE(h.AltScreen()) << "left on the alternate screen";
  EXPECT_EQ(h.AltScreenEntries(), 1);
  for (int r = 0; r < h.rows(); ++r) EXPECT_EQ(h.RowText(r), std::string(80, ' ')) << "row " << r << "\n" << h.Dump();
  EXPECT_EQ(h.Cursor().row, 0);
  EXPECT_EQ(h.Cursor().col, 0);
  EXPECT_TRUE(h.CursorVisible());
  // Leaving without a cleaning run must create neither the statistics nor the log.
  EXPECT_FALSE(FileExists(Path("hdsweep.ini")));
  EXPECT_FALSE(FileExists(Path("hdsweep.log")));
}

TEST_F(ProgramTest, TabToADriveButtonThenEscDoesNotExit) {
  PtyHarness& h = LaunchMain();
  h.Press(Key::kTab);
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  h.Press(Key::kEsc);
  // A lone Esc is also the first byte of Alt and function keys, so a program may hold it back for
  // a moment. The longer quiet time lets a late exit happen before Running is checked.
  ASSERT_TRUE(h.WaitQuiet(300ms, 5s));
  EXPECT_TRUE(h.Running()) << "Esc on a drive button ended the program";
  EXPECT_TRUE(h.HasText(kKeyLine));
  // Back to the focus button: Tab past Drive B wraps to it.
  h.Press(Key::kTab);
  // The Tab before Esc and these two make three, one full round over the focus button, Drive A and
  // Drive B, so the Esc in ExitWithEsc exits again.
  h.Press(Key::kTab);
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  ExitWithEsc();
}

TEST_F(ProgramTest, WithoutTheHelpFilePrintsTheNoticeAndExits) {
  std::filesystem::remove(Path("hdsweep.hlp"));
  // The other files do not make up for it.
  WriteFile(Path("hdsweep.ini"), StatisticsFile("July 4, 1995", 3, 5));
  WriteFile(Path("hdsweep.log"), LogHeader());
  // Launch is used here instead of LaunchMain, as the main window does not appear in this case.
  PtyHarness& h = Launch(Options());
  ExitStatus st = h.WaitExit(10s);
  EXPECT_TRUE(st.Exited(0)) << st.ToString();
  EXPECT_EQ(h.AltScreenEntries(), 0) << "switched to the alternate screen";
  EXPECT_EQ(h.Bells(), 1);
  auto bar = [](const char* left, const char* right) {
    // A bar is 5 blanks, a corner, 67 line characters and a corner: 74 cells. The text rows below
    // match it with 5 + 2 + 65 + 2.
    std::string s = std::string(5, ' ') + left;
    for (int i = 0; i < 67; ++i) s += "═";
    return s + right;
  };
  auto text = [](std::string t) {
    // Resize pads short text but also cuts anything beyond 65 characters without a word, so a
    // longer line in the table would lose its end.
    t.resize(65, ' ');
    return std::string(5, ' ') + "║ " + t + " ║";
  };
  const std::vector<std::string> want = {
      "",
      bar("╔", "╗"),
      text("******************* Program files not found! ********************"),
      bar("╠", "╣"),
      text(""),
      text("For Headsweep to work correctly, it must be started from"),
      text("the directory where the program files have been placed. Make that"),
      text("the current directory and restart program."),
      text(""),
      bar("╠", "╣"),
      text("*** For help on changing directories consult your DOS manual. ***"),
      bar("╚", "╝"),
      "",
  };
  for (std::size_t r = 0; r < want.size(); ++r) {
    std::string row = h.RowText(static_cast<int>(r));
    // The padding is worked out from the 74 cells of a box row, not from size(), which counts
    // bytes and sees three for every frame character. The empty first and last rows need all 80
    // blanks.
    EXPECT_EQ(row, want[r] + std::string(80 - (r == 0 || r + 1 == want.size() ? 0 : 74), ' ')) << "row " << r;
  }
  // The table has 13 rows, 0 to 12, so the cursor belongs on row 13.
  EXPECT_EQ(h.Cursor().row, static_cast<int>(want.size())) << "cursor not below the closing empty line";
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile("July 4, 1995", 3, 5));
}

// --- A cleaning run -----------------------------------------------------------------------

TEST_F(ProgramTest, FullRunOfDriveAIsRecordedAndShownInTheLogViewer) {
  PtyHarness& h = LaunchMain();
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "Head check"));

  // The counts are drive A, then drive B. With no statistics file before the run, A goes from 0 to
  // 1 and B stays at 0.
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 1, 0));
  EXPECT_EQ(ReadFile(Path("hdsweep.log")), LogHeader() + LogEntry('A', today_, "Head check"));
  std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  // The size must be fatal, since the lines below index the first three entries.
  ASSERT_EQ(trace.size(), 3u) << TraceText(trace);
  EXPECT_EQ(trace[0].Op(), "write-mem 00440 12");
  EXPECT_EQ(trace[1].Op(), "write-port 03F2 1C");
  EXPECT_EQ(trace[2].Op(), "motor-off 03F2 0C");
  // Equal times pass, because two steps may fall within one tick of the trace's clock.
  EXPECT_LE(trace[0].time, trace[1].time);
  EXPECT_LE(trace[1].time, trace[2].time);

  // The same session must show the new figures; the program has not been restarted since the run.
  EXPECT_TRUE(h.HasText("Date Last Run: " + today_));
  EXPECT_TRUE(h.HasText("Drive A: cleaned 1 Times"));
  EXPECT_TRUE(h.HasText("Drive B: cleaned 0 Times"));

  h.Press(Key::kF2);
  ASSERT_TRUE(h.WaitForText("Useage Log Viewer")) << "log viewer not shown";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  // The viewer fills the 25 by 80 screen, so its corners are those of the screen.
  EXPECT_EQ(h.CharAt(0, 0), "┌");
  EXPECT_EQ(h.CharAt(24, 79), "┘");
  // Just the first 38 characters of the entry are looked for on the screen; the whole entry was
  // compared in the log file above.
  for (const std::string& line : {LogEntry('A', today_, "Head check").substr(0, 38), std::string("Statistics:"),
                                  "    Current  Date: " + today_, "    Date Last Run: " + today_,
                                  std::string("    Drive A: cleaned 1 Times"), std::string("    Drive B: cleaned 0 Times")}) {
    Pos p = h.Find(line);
    EXPECT_TRUE(p.found()) << "missing: " << line;
    // The leading blanks belong to the searched text, so the indented lines must also be found at
    // column 2, where the viewer's text starts.
    EXPECT_EQ(p.col, 2) << line;
  }
  EXPECT_TRUE(h.HasText("Exit Log"));
  EXPECT_TRUE(h.HasText("Print Log"));
  h.Press(Key::kEsc);
  // Both conditions are needed: the redraw may arrive in pieces, and the title can be gone before
  // the main window is back.
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Useage Log Viewer") && h.HasText(kKeyLine); })) << "viewer not closed";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  ExitWithEsc();
}

TEST_F(ProgramTest, SigtermDuringARunStopsTheMotorAndKeepsTheStatistics) {
  const std::string before = StatisticsFile("July 4, 1995", 3, 5);
  WriteFile(Path("hdsweep.ini"), before);
  PtyHarness& h = LaunchMain();
  EXPECT_TRUE(h.HasText("Drive A: cleaned 3 Times"));
  ASSERT_NO_FATAL_FAILURE(StartRun(30));
  // The countdown going from 30 to 29 shows that the run is under way, so the trace has a port
  // write before the signal comes and the count of at least one below can hold.
  ASSERT_TRUE(h.WaitForText("Time  Left: 29 Seconds")) << "first second not done";
  h.Kill(SIGTERM);
  ExitStatus st = h.WaitExit(10s);
  // The program catches the signal and ends by itself, so this is a normal exit with the shell's
  // customary code, 128 + 15 = 143, and not a death by signal.
  EXPECT_TRUE(st.Exited(128 + SIGTERM)) << st.ToString();
  EXPECT_FALSE(h.AltScreen()) << "terminal left on the alternate screen";
  EXPECT_GE(h.AltScreenExits(), 1);
  EXPECT_TRUE(h.CursorVisible());
  std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_TRUE(MotorStepsSound(trace, 'A'));
  EXPECT_GE(CountOps(trace, "write-port 03F2 1C"), 1);
  // Fewer than 30 writes show that the run was cut short instead of being finished first.
  EXPECT_LT(CountOps(trace, "write-port 03F2 1C"), 30);
  // A broken-off run does not count: the date and the counts 3 and 5 stay byte for byte, and no
  // log is begun.
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), before);
  EXPECT_FALSE(FileExists(Path("hdsweep.log")));
}

// --- Viewing, printing, About -------------------------------------------------------------

TEST_F(ProgramTest, ViewLogWithoutALogShowsTheErrorWindow) {
  PtyHarness& h = LaunchMain();
  // The bell count runs from the launch, so it is taken before F2 and compared with the later one.
  const int bells = h.Bells();
  h.Press(Key::kF2);
  ASSERT_TRUE(h.WaitForText("LOG View Error Window")) << "no error window";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  for (const char* line : {"The LOG file has not been created yet.", "After completion of the first cleaning",
                           "operation, the LOG will be created and", "may then be viewed and or printed."})
    EXPECT_TRUE(h.HasText(line)) << line;
  Pos first = h.Find("The LOG file has not been created yet.");
  Pos third = h.Find("After completion of the first cleaning");
  EXPECT_EQ(third.row, first.row + 2) << "the second line is not empty";
  EXPECT_TRUE(h.HasText("OK"));
  EXPECT_FALSE(h.HasText("Cancel"));
  EXPECT_FALSE(h.HasText("Retry"));
  EXPECT_GT(h.Bells(), bells) << "no bell";
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("LOG View Error Window"); })) << "error window not closed";
  EXPECT_FALSE(h.HasText("Useage Log Viewer"));
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  ExitWithEsc();
}

TEST_F(ProgramTest, HelpViewerPrintsTheHelpToTheFileChannel) {
  PtyHarness& h = LaunchMain();
  h.Press(Key::kF1);
  ASSERT_TRUE(h.WaitForText("Help Viewer")) << "help viewer not shown";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  EXPECT_TRUE(h.HasText("Exit Help"));
  EXPECT_TRUE(h.HasText("Print Help"));
  EXPECT_FALSE(h.HasText("Statistics:"));

  // What the viewer holds: every line of the file followed by CR LF.
  const std::string raw = ReadFile(Path("hdsweep.hlp"));
  std::string text, line;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char ch = raw[i];
    if (ch == '\r' || ch == '\n') {
      // CR LF is one line end, as is a CR or LF alone: "a\r\nb\rc\n" gives a, b and c. Without the
      // skip, the LF would add an empty line after each CR LF.
      if (ch == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  // A last line without a line end still counts, while a file that closes with one gets no extra
  // empty line.
  if (!line.empty()) lines.push_back(line);
  for (const auto& l : lines) text += l + "\r\n";
  ASSERT_LE(text.size(), 31500u) << "the help file no longer fits the viewer; this test assumes it does";
  ASSERT_FALSE(lines.empty());
  // The width comes from the byte length, which equals the number of cells as long as the first
  // help line is plain ASCII.
  EXPECT_EQ(h.RowText(2, 2, static_cast<int>(lines[0].size())), lines[0]) << "first help line not at the top";

  h.Alt('p');
  // The print-out is a heading of six lines, then the viewer's text, an empty line and a form
  // feed.
  const std::string want = " \r\n" + Centred("Quillworks") + "\r\n" + Centred("Headsweep v1.0") + "\r\n" +
                           Centred("Help  file") + "\r\n \r\n \r\n" + text + "\r\n\f";
  // Reaching the expected size ends the wait; the quiet time after it lets surplus output arrive,
  // so the full comparison also catches bytes printed too many.
  ASSERT_TRUE(h.WaitFor([&] { return ReadFile(Path("printer")).size() >= want.size(); }, 10s))
      << "printed " << ReadFile(Path("printer")).size() << " of " << want.size() << " bytes";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  EXPECT_EQ(ReadFile(Path("printer")), want);
  EXPECT_TRUE(h.HasText("Help Viewer")) << "printing closed the viewer";

  // The focus is back on the text box, so Esc closes the viewer.
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Help Viewer") && h.HasText(kKeyLine); })) << "viewer not closed";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  ExitWithEsc();
}

TEST_F(ProgramTest, AboutOpensFromTheHelpMenuAndEscClosesIt) {
  PtyHarness& h = LaunchMain();
  // Kept to prove at the end that closing About brings back the same characters on every row;
  // colours are not part of it.
  const std::vector<std::string> main_screen = h.ScreenRows();
  h.Alt('h');
  ASSERT_TRUE(h.WaitForText("About ")) << "Help menu not open";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  h.Press(Key::kEnter);
  // The wait is for the product line because "About" is already on the screen in the open menu.
  ASSERT_TRUE(h.WaitForText("Quillworks  Headsweep v1.0")) << "About window not shown";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  // The corners give a box of 19 rows by 56 columns, with 3 rows free above and below and 12
  // columns on either side.
  EXPECT_EQ(h.CharAt(3, 12), "╔");
  EXPECT_EQ(h.CharAt(3, 67), "╗");
  EXPECT_EQ(h.CharAt(21, 12), "╚");
  EXPECT_EQ(h.Find("About").row, 3);
  EXPECT_TRUE(h.HasText("OK"));
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Quillworks  Headsweep v1.0"); })) << "About not closed";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  EXPECT_EQ(h.ScreenRows(), main_screen) << "main window not restored";
  ExitWithEsc();
}

}  // namespace
}  // namespace hs::e2e
