// The pty harness against small shell programs: what it reads of the screen, what it sends,
// and how it waits and reports the program's end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "e2e/harness/pty_harness.h"
#include "e2e/printable.h"

namespace hs::e2e {
namespace {

using namespace std::chrono_literals;

// Gives two lowercase digits per byte with nothing between, the form that od prints once tr has
// removed its blanks: "\x1b[Z" becomes "1b5b5a". The loop variable is unsigned because a negative
// char would be widened, so that 0xc3 would print as ffffffc3.
std::string Hex(std::string_view bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(PtyHarness, ReadsCellColoursAsPaletteIndexes) {
  // Each letter lands in its own column of row 0 with its own colours. The closing read keeps the
  // shell alive while the cells are checked.
  PtyHarness h(PtyHarness::Shell(
      "printf 'A\\033[1;33;44mB\\033[0m\\033[91mC\\033[0m\\033[7;31mD\\033[0m"
      "\\033[38;5;248;48;5;19mE\\033[0m\\033[37;40mF\\033[0m\\033[22;30;103mG\\033[0m"
      "\\033[38;2;255;255;85;48;2;170;0;0mH\\033[0m'; read x"));
  ASSERT_TRUE(h.WaitForText("ABCDEFGH")) << h.Dump();
  // The colours are ANSI indexes as shown: B is sent as bold 33 on 44, so dark yellow 3 becomes 3
  // + 8 = 11 on blue 4. The default flags describe what was sent instead: reversed D shows 0 on 1,
  // yet its foreground was set and its background was the default.
  struct Case {
    const char* what;
    int col;
    int fg, bg;
    bool bold, default_fg, default_bg;
  } cases[] = {
      {"default colours read as grey on black", 0, 7, 0, false, true, true},
      {"bold makes a dark foreground bright", 1, 11, 4, true, false, false},
      {"bright foreground by SGR 9x", 2, 9, 0, false, false, true},
      {"reverse video swaps the colours", 3, 0, 1, false, false, true},
      {"the VGA's colours from the 256-colour cube read as theirs", 4, 7, 4, false, false, false},
      {"explicit grey on black is not default", 5, 7, 0, false, false, false},
      {"bright background by SGR 10x", 6, 0, 11, false, false, false},
      {"the VGA's colours in RGB read as theirs", 7, 11, 1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cell cell = h.CellAt(0, c.col);
    EXPECT_EQ(cell.fg, c.fg) << h.DumpColors(0);
    EXPECT_EQ(cell.bg, c.bg) << h.DumpColors(0);
    EXPECT_EQ(cell.bold, c.bold);
    EXPECT_EQ(cell.default_fg, c.default_fg);
    EXPECT_EQ(cell.default_bg, c.default_bg);
    // Columns 4 and 7 are E and H, the cells sent through the 256-colour cube and as RGB.
    EXPECT_EQ(cell.vga, c.col == 4 || c.col == 7) << "sent as the VGA's own colour";
  }
}

TEST(PtyHarness, CgaColorSwapsRedAndBlue) {
  // Red and blue are bits 0 and 2 of the number and trade places, while green and the bright bit
  // stay: 3 (011) becomes 6 (110), and 11 (1011) becomes 14 (1110). The -1 passes through
  // unchanged.
  struct Case {
    int ansi, cga;
  } cases[] = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {6, 3}, {7, 7}, {9, 12}, {11, 14}, {12, 9}, {15, 15}, {-1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CgaColor(c.ansi), c.cga) << c.ansi;
    // The swap undoes itself, so the same table serves in both directions.
    EXPECT_EQ(CgaColor(c.cga), c.ansi) << c.cga;
  }
}

TEST(PtyHarness, ReadsUtf8CellsAndFindsTextByColumn) {
  PtyHarness h(PtyHarness::Shell("printf '\\342\\225\\224\\342\\225\\220\\342\\225\\227 ok\\r\\n  \\303\\251t\\303\\251'; read x"));
  ASSERT_TRUE(h.WaitForText("ok")) << h.Dump();
  EXPECT_EQ(h.CharAt(0, 0), "╔");
  EXPECT_EQ(h.CellAt(0, 0).cp, 0x2554u);
  EXPECT_EQ(h.CharAt(0, 2), "╗");
  EXPECT_EQ(h.RowText(0, 0, 6), "╔═╗ ok");
  // Columns count cells, not bytes.
  Pos ok = h.Find("ok");
  EXPECT_EQ(ok.row, 0);
  // Three frame characters and a blank come before "ok", so it is at column 4; counted in bytes it
  // would be at 10.
  EXPECT_EQ(ok.col, 4);
  Pos t = h.Find("té");
  EXPECT_EQ(t.row, 1);
  // Row 1 holds two blanks and then "été", so the match starts at the t, after one two-byte
  // character that fills a single cell.
  EXPECT_EQ(t.col, 3);
  EXPECT_FALSE(h.Find("absent").found());
  // A cell that was not written reads as a blank.
  EXPECT_EQ(h.CharAt(5, 5), " ");
}

TEST(PtyHarness, TracksCursorAndTerminalModes) {
  // The script halts at each read until the test sends a newline, so both states can be checked.
  // Echo is off because an echoed newline would move the cursor.
  PtyHarness h(PtyHarness::Shell("stty -echo; printf '\\033[?25l\\033[?1000h\\033]2;Title\\007\\033[5;10Hx'; read a;"
                                 "printf '\\033[?25h\\033[?1000l\\007y'; read b"));
  ASSERT_TRUE(h.WaitForText("x")) << h.Dump();
  EXPECT_FALSE(h.CursorVisible());
  EXPECT_EQ(h.MouseMode(), 1);
  EXPECT_EQ(h.Title(), "Title");
  EXPECT_EQ(h.Cursor().row, 4);
  // The sequence names row 5 and column 10 counted from 1, which is (4, 9) here; printing x then
  // moves the cursor to column 10.
  EXPECT_EQ(h.Cursor().col, 10);
  h.Send("\n");
  ASSERT_TRUE(h.WaitForText("y")) << h.Dump();
  EXPECT_TRUE(h.CursorVisible());
  EXPECT_EQ(h.MouseMode(), 0);
  // The BEL that closes the title sequence is not counted as a bell, so the one in the second
  // printf is the first.
  EXPECT_EQ(h.Bells(), 1);
}

// The normal screen is copied just before the switch, whether or not the switch sequence
// arrives in the same read as the text before it.
TEST(PtyHarness, KeepsNormalScreenAcrossAlternateScreen) {
  struct Case {
    const char* what;
    const char* script;
  } cases[] = {
      {"one write", "stty -echo; printf 'before\\033[?1049halt'; read a; printf '\\033[?1049lafter'; read b"},
      {"switch split across writes",
       "stty -echo; printf 'before\\033[?10'; read a; printf '49halt'; read b; printf '\\033[?1049lafter'; read c"},
      {"tput", "stty -echo; printf before; tput smcup; printf alt; read a; tput rmcup; printf after; read b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyHarness h(PtyHarness::Shell(c.script));
    // The split case is recognised by its text, so a change to it in the table must be made here
    // too; otherwise its first read does not get its newline.
    if (std::string_view(c.what) == "switch split across writes") {
      // Half a sequence leaves nothing to see on the screen, so the wait looks at the raw output
      // log.
      ASSERT_TRUE(h.WaitFor([&] { return h.Log().ends_with("\x1b[?10"); })) << Printable(h.Log());
      EXPECT_FALSE(h.AltScreen());
      h.Send("\n");
    }
    ASSERT_TRUE(h.WaitFor([&] { return h.AltScreen() && h.HasText("alt"); })) << h.Dump();
    EXPECT_FALSE(h.HasText("before")) << h.Dump();
    ASSERT_FALSE(h.NormalScreenAtAltEntry().empty());
    // The blank after "before" shows that the copy holds none of the switch sequence or of the
    // text that follows it.
    EXPECT_TRUE(h.NormalScreenAtAltEntry()[0].starts_with("before ")) << h.NormalScreenAtAltEntry()[0];
    EXPECT_EQ(h.Log().find("before"), 0u);
    EXPECT_EQ(h.AltScreenEntries(), 1);
    h.Send("\n");
    ASSERT_TRUE(h.WaitForText("after")) << h.Dump();
    EXPECT_FALSE(h.AltScreen());
    EXPECT_EQ(h.AltScreenExits(), 1);
    EXPECT_TRUE(h.HasText("before")) << h.Dump();
    EXPECT_FALSE(h.HasText("alt")) << h.Dump();
    h.Send("\n");
    // The last newline satisfies the final read, whose status 0 becomes that of the shell.
    EXPECT_TRUE(h.WaitExit().Exited(0));
  }
}

TEST(PtyHarness, KeepsLinesScrolledOffTheNormalScreen) {
  PtyHarness h(PtyHarness::Shell("seq 1 30; read x"));
  ASSERT_TRUE(h.WaitForText("30")) << h.Dump();
  // Thirty numbers and the cursor line after them need 31 rows, so a 25-row screen pushes out six.
  ASSERT_GE(h.Scrollback().size(), 5u);
  // The trailing blank keeps "1 " from matching 10 to 19.
  EXPECT_TRUE(h.Scrollback()[0].starts_with("1 "));
  EXPECT_TRUE(h.Scrollback()[4].starts_with("5 "));
}

// What the program receives for each input helper.
TEST(PtyHarness, SendsKeysAndMouseAsXterm) {
  // Each case runs its helpers against a program that dumps in hex as many bytes as the expected
  // string has.
  struct Case {
    const char* what;
    const char* setup;  // printed by the program before it reads
    std::function<void(PtyHarness&)> send;
    std::string bytes;
  } cases[] = {
      {"Esc", "", [](PtyHarness& h) { h.Press(Key::kEsc); }, "\x1b"},
      {"Enter Tab BackTab Backspace", "",
       [](PtyHarness& h) {
         h.Press(Key::kEnter);
         h.Press(Key::kTab);
         h.Press(Key::kBackTab);
         h.Press(Key::kBackspace);
       },
       "\r\t\x1b[Z\x7f"},
      {"F1 F4 F5 F10", "",
       [](PtyHarness& h) {
         h.Press(Key::kF1);
         h.Press(Key::kF4);
         h.Press(Key::kF5);
         h.Press(Key::kF10);
       },
       "\x1bOP\x1bOS\x1b[15~\x1b[21~"},
      {"arrows in normal cursor-key mode", "",
       [](PtyHarness& h) {
         h.Press(Key::kUp);
         h.Press(Key::kLeft);
       },
       "\x1b[A\x1b[D"},
      {"arrows in application cursor-key mode", "\\033[?1h",
       [](PtyHarness& h) {
         h.Press(Key::kUp);
         h.Press(Key::kLeft);
       },
       "\x1bOA\x1bOD"},
      {"modified keys", "",
       [](PtyHarness& h) {
         // The modifier is sent as 1 plus its bits: Shift is 1 + 1 = 2 and Ctrl is 1 + 4 = 5.
         h.Press(Key::kRight, mod::kShift);
         h.Press(Key::kF5, mod::kCtrl);
       },
       "\x1b[1;2C\x1b[15;5~"},
      {"Alt+letter, Ctrl+letter, UTF-8 text", "",
       [](PtyHarness& h) {
         // Alt sends Esc before the letter, and Ctrl+C is 0x63 with its upper bits cleared, 0x03.
         // The expected string is split after \x1b because the f would otherwise be read as
         // another hex digit.
         h.Alt('f');
         h.Ctrl('c');
         h.Type("é");
       },
       "\x1b"
       "f\x03\xc3\xa9"},
      {"click is press and release, 1-based", "", [](PtyHarness& h) { h.Click(2, 4); }, "\x1b[<0;5;3M\x1b[<0;5;3m"},
      {"right button with ctrl", "", [](PtyHarness& h) { h.MouseDown(0, 0, Mouse::kRight, mod::kCtrl); },
       "\x1b[<18;1;1M"},
      {"wheel", "",
       [](PtyHarness& h) {
         // The helpers take row and column from 0, the report has column and row from 1, so (9,
         // 19) becomes 20;10. Wheel up is button 64 and wheel down 65; in the case above, the
         // right button 2 plus 16 for Ctrl gives 18.
         h.Wheel(9, 19, false);
         h.Wheel(9, 19, true);
       },
       "\x1b[<64;20;10M\x1b[<65;20;10M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Raw mode passes bytes on at once, without turning CR into LF or Ctrl+C into a signal.
    // "ready" is printed after stty and the setup sequence, so nothing is sent before both are in
    // force.
    std::string script = std::string("stty raw -echo; printf '") + c.setup + "ready'; head -c " +
                         std::to_string(c.bytes.size()) + " | od -An -v -tx1 | tr -d ' \\n'; printf ' end'; read x";
    PtyHarness h(PtyHarness::Shell(script));
    ASSERT_TRUE(h.WaitForText("ready")) << h.Dump();
    c.send(h);
    // Too few bytes leave head waiting, so " end" does not appear and the wait fails.
    ASSERT_TRUE(h.WaitForText(" end")) << h.Dump();
    EXPECT_TRUE(h.HasText(Hex(c.bytes) + " end")) << "want " << Hex(c.bytes) << "\n" << h.Dump();
  }
}

TEST(PtyHarness, AnswersTerminalQueries) {
  // A cursor position report travels back through the emulator's output.
  PtyHarness h(PtyHarness::Shell(
      "stty raw -echo; printf '\\033[3;7H\\033[6n'; head -c 6 | od -An -v -tx1 | tr -d ' \\n'; printf ' end'; read x"));
  ASSERT_TRUE(h.WaitForText(" end")) << h.Dump();
  EXPECT_TRUE(h.HasText(Hex("\x1b[3;7R") + " end")) << h.Dump();
}

TEST(PtyHarness, PassesEnvironmentAndDirectory) {
  // The last field is the terminal size as the program sees it, which must be the rows and columns
  // set below.
  LaunchOptions o = PtyHarness::Shell("printf '%s:%s:%s:%s:%s:' \"$FOO\" \"$PWD\" \"$TERM\" \"$LC_ALL\" \"$LANG\"; stty size");
  o.env["FOO"] = "bar";
  o.workdir = "/tmp";
  o.rows = 30;
  o.cols = 100;
  PtyHarness h(o);
  EXPECT_TRUE(h.WaitExit().Exited(0));
  EXPECT_TRUE(h.HasText("bar:/tmp:xterm-256color:C.UTF-8:C.UTF-8:30 100")) << h.Dump();
  EXPECT_EQ(h.RowText(0).size(), 100u);
}

TEST(PtyHarness, ResizeReachesTheProgram) {
  // A shell runs a trap after its current command has ended, so the short sleep keeps the answer
  // to the resize prompt.
  PtyHarness h(PtyHarness::Shell("trap 'echo now $(stty size)' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(h.WaitForText("ready")) << h.Dump();
  h.Resize(30, 100);
  ASSERT_TRUE(h.WaitForText("now 30 100")) << h.Dump();
  EXPECT_EQ(h.rows(), 30);
  EXPECT_EQ(h.cols(), 100);
  EXPECT_EQ(h.ScreenRows().size(), 30u);
}

TEST(PtyHarness, ReportsHowTheProgramEnded) {
  // A kill_with of 0 means that the program ends by itself. The missing program gives 127, the
  // code a shell uses for a command it cannot find.
  struct Case {
    const char* what;
    std::string path;
    std::string script;
    int kill_with;
    ExitStatus::How how;
    int value;
  } cases[] = {
      {"exit code", "/bin/sh", "exit 3", 0, ExitStatus::How::kExited, 3},
      {"killed", "/bin/sh", "echo up; exec sleep 100", SIGTERM, ExitStatus::How::kSignaled, SIGTERM},
      {"missing program", "/nonexistent/program", "", 0, ExitStatus::How::kExited, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LaunchOptions o = PtyHarness::Shell(c.script);
    o.path = c.path;
    PtyHarness h(o);
    if (c.kill_with) {
      // The signal must wait for "up", or it could reach the child before the script has started.
      ASSERT_TRUE(h.WaitForText("up"));
      EXPECT_TRUE(h.Running());
      h.Kill(c.kill_with);
    }
    ExitStatus st = h.WaitExit();
    EXPECT_EQ(st.how, c.how) << st.ToString();
    EXPECT_EQ(st.value, c.value) << st.ToString();
    EXPECT_FALSE(h.Running());
  }
}

TEST(PtyHarness, WaitsGiveUpWithoutTheEvent) {
  PtyHarness h(PtyHarness::Shell("echo up; exec sleep 100"));
  ASSERT_TRUE(h.WaitForText("up"));
  EXPECT_FALSE(h.WaitForText("never", 100ms));
  // Running out of time reports a program still running and leaves it alone, so the next wait
  // works on the same child.
  EXPECT_EQ(h.WaitExit(100ms).how, ExitStatus::How::kRunning);
  EXPECT_TRUE(h.WaitQuiet(50ms, 5s));
  // The destructor kills and reaps the sleeping child.
}

TEST(PtyHarness, WaitQuietFailsWhileOutputContinues) {
  // The output of yes has no 500 ms gap, so the wait gives up at its limit of one second.
  PtyHarness h(PtyHarness::Shell("exec yes"));
  EXPECT_FALSE(h.WaitQuiet(500ms, 1s));
  EXPECT_GT(h.TotalBytes(), 0u);
}

TEST(PtyHarness, CountsBytesSinceAMark) {
  // With echo off, the newline sent later does not come back as output and spoil the byte counts.
  PtyHarness h(PtyHarness::Shell("stty -echo; printf abc; read a; printf defgh; read b"));
  ASSERT_TRUE(h.WaitForText("abc"));
  std::size_t before = h.TotalBytes();
  // Mark returns the total at which it was set, so the counts below start after "abc" and see the
  // five bytes of "defgh".
  EXPECT_EQ(h.Mark(), before);
  h.Send("\n");
  ASSERT_TRUE(h.WaitForText("abcdefgh")) << h.Dump();
  EXPECT_EQ(h.BytesSinceMark(), 5u);
  EXPECT_EQ(h.LogSinceMark(), "defgh");
  EXPECT_EQ(h.TotalBytes(), before + 5);
}

TEST(PtyHarness, DrainsOutputBufferedAtExit) {
  // More than a pty buffer's worth, written just before exiting.
  PtyHarness h(PtyHarness::Shell("seq 1 20000; printf 'last\\033[?1049l'"));
  ASSERT_TRUE(h.WaitExit(10s).Exited(0));
  // The log must end with the very last bytes written, which would be missing if reading stopped
  // as soon as the child was gone.
  EXPECT_TRUE(h.Log().ends_with("last\x1b[?1049l"));
  EXPECT_TRUE(h.HasText("last")) << h.Dump();
}

}  // namespace
}  // namespace hs::e2e
