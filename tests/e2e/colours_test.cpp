// The real program's colours as terminals show them: the VGA's own colours where the terminal
// has more than sixteen, eight colours folded by area, the caret's cell in the field's colours,
// and without colours every state still told apart.
#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

class ColoursTest : public ProgramTest {};

// The key line is black on light blue; the first of its letters shows what the terminal got.
TEST_F(ColoursTest, TheVgaColoursWhereTheTerminalHasMoreThanSixteen) {
  struct Case {
    const char* what;
    const char* term;
    std::map<std::string, std::string> env;
    bool vga;  // sent as the VGA's colours, not the terminal's own sixteen
    int bg;    // CGA number of the key line's background
  } cases[] = {
      {"256 colours", "xterm-256color", {}, true, 9},
      {"direct colour", "xterm-256color", {{"COLORTERM", "truecolor"}}, true, 9},
      {"the terminal's own, asked for", "xterm-256color", {{"HDSWEEP_PALETTE", "terminal"}}, false, 9},
      {"88 colours: the terminal's own sixteen", "rxvt-unicode", {{"COLORTERM", "truecolor"}}, false, 9},
      {"eight colours", "xterm", {}, false, 3},  // folded to cyan
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyHarness& h = LaunchMainOn(c.term, c.env);
    if (HasFailure()) return;
    const Pos keys = h.Find(kKeyLine);
    ASSERT_TRUE(keys.found());
    const Cell cell = h.CellAt(keys.row, keys.col);
    EXPECT_EQ(cell.vga, c.vga) << h.DumpColors(keys.row);
    EXPECT_EQ(cell.cga_fg(), 0) << h.DumpColors(keys.row);
    EXPECT_EQ(cell.cga_bg(), c.bg) << h.DumpColors(keys.row);
    ExitWithEsc();
    if (HasFailure()) return;
  }
}

// On eight colours a bar keeps one background under its text and its access letters alike.
TEST_F(ColoursTest, EightColoursFoldABarAsAWholeWithoutPatches) {
  for (const char* term : {"xterm", "linux"}) {
    SCOPED_TRACE(term);
    LaunchOptions o = Options();
    o.term = term;
    PtyHarness& h = Launch(o);
    WaitMain();
    if (HasFailure()) return;
    auto expect_one_background = [&](const std::string& text) {
      const Pos at = h.Find(text);
      ASSERT_TRUE(at.found()) << text;
      const int bg = h.CellAt(at.row, at.col).bg;
      for (int col = at.col; col < at.col + static_cast<int>(text.size()); ++col)
        EXPECT_EQ(h.CellAt(at.row, col).bg, bg) << text << ", column " << col << "\n" << h.DumpColors(at.row);
    };
    expect_one_background("Exit  Clean  View Log  Help");
    expect_one_background(kKeyLine);
    ExitWithEsc();
    if (HasFailure()) return;
  }
}

// The Linux console's cursor takes the colours of its cell: after the typed note that cell must
// be the field's black on grey, not whatever the last text left in the pen.
TEST_F(ColoursTest, TheCaretsCellHasTheFieldsColoursOnTheLinuxConsole) {
  LaunchOptions o = Options();
  o.term = "linux";
  PtyHarness& h = Launch(o);
  WaitMain();
  if (HasFailure()) return;
  ASSERT_NO_FATAL_FAILURE(StartRun(1));
  // First with the default note selected, drawn in white just before the blanks after it; then
  // with a note typed.
  for (const char* note : {"Routine Maintenance", "Heads"}) {
    SCOPED_TRACE(note);
    if (std::string(note) != "Routine Maintenance") h.Type(note);
    ASSERT_TRUE(h.WaitForText(note, 10s));
    ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
    ASSERT_TRUE(h.CursorVisible());
    const Pos caret = h.Cursor();
    const Cell cell = h.CellAt(caret.row, caret.col);
    EXPECT_FALSE(cell.default_fg);
    EXPECT_EQ(cell.cga_fg(), 0) << h.DumpColors(caret.row);
    EXPECT_EQ(cell.cga_bg(), 7) << h.DumpColors(caret.row);
    EXPECT_FALSE(cell.bold) << "a bright foreground: the cursor would be white on grey";
  }
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitForText(kKeyLine));
  ExitWithEsc();
}

// Without colours the flashing label still flashes: bright white is bold, dark grey is not.
TEST_F(ColoursTest, WithoutColoursTheWorkingLabelFlashes) {
  PtyHarness& h = LaunchMain({{"NO_COLOR", "1"}});
  if (HasFailure()) return;
  ASSERT_NO_FATAL_FAILURE(StartRun(4));
  bool seen_bold = false, seen_plain = false;
  h.WaitFor(
      [&] {
        const Pos at = h.Find("Working");
        if (at.found()) (h.CellAt(at.row, at.col).bold ? seen_bold : seen_plain) = true;
        return seen_bold && seen_plain;
      },
      10s);
  EXPECT_TRUE(seen_bold && seen_plain) << "bold " << seen_bold << ", plain " << seen_plain;
}

}  // namespace
}  // namespace hs::e2e
