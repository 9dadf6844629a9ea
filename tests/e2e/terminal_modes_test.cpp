// The real program on terminals without colours, or told to use none: selection and focus in
// reverse video, access letters underlined, and no colour sent at all. And a resize painted once.
#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

class TerminalModesTest : public ProgramTest {};

TEST_F(TerminalModesTest, MonochromeShowsSelectionFocusAndAccessLetters) {
  struct Case {
    const char* what;
    const char* term;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"vt100", "vt100", {}},
      {"xterm-mono", "xterm-mono", {}},
      {"NO_COLOR on a colour terminal", "xterm-256color", {{"NO_COLOR", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyHarness& h = LaunchMainOn(c.term, c.env);
    if (HasFailure()) return;
    const Pos menu = h.Find("Exit  Clean  View Log  Help");
    ASSERT_TRUE(menu.found());
    EXPECT_TRUE(h.CellAt(menu.row, menu.col + 1).underline) << "access letter x of E&xit";
    EXPECT_FALSE(h.CellAt(menu.row, menu.col).underline);
    EXPECT_FALSE(h.CellAt(menu.row, menu.col).reverse) << "an unselected title is plain";
    EXPECT_EQ(h.CharAt(menu.row - 1, menu.col - 2), "╔") << "double lines stay";
    h.Alt('h');
    ASSERT_TRUE(h.WaitForText("About ")) << "Help menu not open";
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    const Pos about = h.Find("About ");
    EXPECT_TRUE(h.CellAt(menu.row, menu.col + 24).reverse) << "the open title is selected";
    EXPECT_TRUE(h.CellAt(about.row, about.col + 1).reverse) << "the highlighted entry";
    EXPECT_FALSE(h.CellAt(about.row + 1, about.col + 1).reverse) << "the next entry";
    EXPECT_EQ(h.CharAt(about.row - 1, about.col - 2), "┌") << "single lines shown";
    for (int r = 0; r < h.rows(); ++r)
      for (int col = 0; col < h.cols(); ++col) {
        const Cell cell = h.CellAt(r, col);
        ASSERT_TRUE(cell.default_fg && cell.default_bg) << "a colour at " << r << "," << col;
      }
    h.Press(Key::kEsc);
    ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("About "); }));
    ExitWithEsc();
    if (HasFailure()) return;
  }
}

// Where the terminal can dim, a disabled control is dim; where it cannot, the disabled Clean
// button and scroll bar of a run keep their words and lose their frames, arrows and blocks, and
// get them back when the run ends.
TEST_F(TerminalModesTest, MonochromeShowsTheControlsARunDisables) {
  struct Case {
    const char* what;
    const char* term;
    std::map<std::string, std::string> env;
    bool dims;
  } cases[] = {
      {"vt100", "vt100", {}, false},
      {"xterm-mono", "xterm-mono", {}, false},
      {"NO_COLOR on a colour terminal", "xterm-256color", {{"NO_COLOR", "1"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyHarness& h = LaunchMainOn(c.term, c.env);
    if (HasFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenProgressWindow(5));
    const Pos clean = h.Find("Clean      ");
    const Pos interval = h.Find("Set cleaning interval (default 30) ");
    ASSERT_TRUE(clean.found() && interval.found());
    const int bar = interval.col + 40;  // " ││30│" and the scroll bar after the field's text
    auto frame = [&] { return h.CharAt(clean.row - 1, clean.col); };
    EXPECT_NE(frame(), " ") << "the Clean button's frame before the run";
    EXPECT_NE(h.CharAt(interval.row, bar), " ") << "the scroll bar before the run";
    h.Alt('c');
    ASSERT_TRUE(h.WaitForText("Cancel Operation"));
    ASSERT_TRUE(h.WaitQuiet(50ms, 5s));
    EXPECT_EQ(frame() == " ", !c.dims) << "the disabled Clean button's frame: " << frame();
    EXPECT_EQ(h.CharAt(interval.row, bar) == " ", !c.dims) << "the disabled scroll bar";
    EXPECT_EQ(h.Find("Clean      ").row, clean.row) << "the caption stays";
    const Pos cancel = h.Find("Cancel Operation");
    EXPECT_NE(h.CharAt(cancel.row - 1, cancel.col), " ") << "the enabled button keeps its frame";
    h.Press(Key::kEsc);
    ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Cancel Operation") && frame() != " "; }))
        << "the frame did not come back after the run";
    h.Press(Key::kEsc);
    ASSERT_TRUE(h.WaitForText(kKeyLine));
    ExitWithEsc();
    if (HasFailure()) return;
  }
}

TEST_F(TerminalModesTest, AResizeClearsAndPaintsOnce) {
  PtyHarness& h = LaunchMain();
  if (HasFailure()) return;
  for (auto [rows, cols] : {std::pair{30, 100}, std::pair{25, 80}}) {
    h.Mark();
    h.Resize(rows, cols);
    ASSERT_TRUE(h.WaitFor([&] { return h.BytesSinceMark() > 0 && h.HasText(kKeyLine); }));
    ASSERT_TRUE(h.WaitQuiet(200ms, 5s));
    const std::string sent = h.LogSinceMark();
    std::size_t clears = 0;
    for (std::size_t at = sent.find("\x1b[2J"); at != std::string::npos; at = sent.find("\x1b[2J", at + 1)) ++clears;
    EXPECT_EQ(clears, 1u) << rows << "x" << cols;
    EXPECT_EQ(sent.find("Press F1"), sent.rfind("Press F1")) << "the key line sent once";
  }
  ExitWithEsc();
}

// A resize during a run is painted within the second it came in: the progress window is centred
// on the new size before the next second's motor-on, and the run goes on to its end.
TEST_F(TerminalModesTest, AResizeDuringARunIsPaintedWithinItsSecond) {
  PtyHarness& h = LaunchMain();
  if (HasFailure()) return;
  ASSERT_NO_FATAL_FAILURE(StartRun(3));
  ASSERT_TRUE(h.WaitFor([&] { return CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C") >= 1; }, 10s));
  const Pos before = h.Find("Progress Window");
  ASSERT_TRUE(before.found());
  h.Resize(35, 110);
  ASSERT_TRUE(h.WaitFor(
      [&] {
        const Pos now = h.Find("Progress Window");
        return now.found() && now.row > before.row && now.col > before.col;
      },
      5s))
      << h.Dump();
  EXPECT_EQ(CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C"), 1) << "painted only at the next second's turn";
  ASSERT_TRUE(h.WaitForText("Log Note", 15s)) << "the run did not go on";
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitForText(kKeyLine));
  ExitWithEsc();
}

// A stock xterm sends Meta as the eighth bit, as UTF-8 (Alt+C is U+00E3) unless asked for an ESC
// prefix. The program asks, gives the setting back on the way out, and still reads the 8-bit form:
// as Alt in the windows, as the letter in the log note.
TEST_F(TerminalModesTest, EightBitMetaWorksAsAltAndTheNoteKeepsItsLetters) {
  PtyHarness& h = LaunchMain();
  if (HasFailure()) return;
  EXPECT_NE(h.Log().find("\x1b[?1036s\x1b[?1036h"), std::string::npos) << "metaSendsEscape not asked for";
  h.Send("\xc3\xa1");  // Meta+a: Clean drive A
  ASSERT_TRUE(h.WaitForText("Ready to Clean drive")) << "Meta+a did not act as Alt+A";
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitForText("Total Time: 30 Seconds"));
  h.Press(Key::kTab);
  h.Press(Key::kTab);
  for (int i = 1; i < 30; ++i) h.Press(Key::kUp);
  ASSERT_TRUE(h.WaitForText("Total Time: 1 Seconds"));
  h.Send("\xc3\xa3");  // Meta+c: Clean
  ASSERT_TRUE(h.WaitForText("Log Note", 15s)) << "Meta+c did not start the run";
  ASSERT_TRUE(h.WaitForText("Routine Maintenance"));
  h.Send("\xc3\xa1\xc3\xa9");  // á é: Meta+a and Meta+i as well
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText(kKeyLine); }));
  EXPECT_NE(ReadFile(Path("hdsweep.log")).find(LogEntry('A', today_, "\xA0\x82")), std::string::npos)
      << ReadFile(Path("hdsweep.log"));
  const std::size_t asked = h.Log().rfind("\x1b[?1036h");
  ExitWithEsc();
  EXPECT_NE(h.Log().find("\x1b[?1036l\x1b[?1036r", asked), std::string::npos) << "the Meta setting not given back";
}

// GNU screen holds a lone Esc while mouse reporting is on and sends it with the next key: an Esc
// that closes a menu, glued to the 8-bit Meta key that opens the next, does both.
TEST_F(TerminalModesTest, AnEscHeldUntilTheNextMetaKeyIsEscThenThatKey) {
  PtyHarness& h = LaunchMain();
  if (HasFailure()) return;
  h.Send("\xc3\xb6");  // Meta+v: the View menu
  ASSERT_TRUE(h.WaitForText("View Log  F2")) << "Meta+v did not open the View menu";
  h.Send("\x1b\xc3\xa8");  // Esc, then Meta+h
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("View Log  F2") && h.HasText("About "); }))
      << "the menu did not close, or Meta+h did not open the Help menu";
  h.Send("\x1b\x1b");  // Esc closes the menu, Esc on the main window exits
  const ExitStatus st = h.WaitExit(10s);
  EXPECT_TRUE(st.Exited(0)) << st.ToString();
}

}  // namespace
}  // namespace hs::e2e
