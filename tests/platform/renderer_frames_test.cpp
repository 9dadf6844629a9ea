// The renderer byte for byte: first frames and updates on each kind of terminal, repeats of one
// look, and the grid's damage as the limit of what is compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/terminal/renderer.h"

#include "renderer_fixture.h"

namespace hs {
namespace {

using namespace renderer_test;

TEST(RendererTest, FirstFramesByteForByte) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    Grid grid;
    std::string bytes;
  };
  // One row of four cells: F and i get pairs of their own below, while l and e keep 0 on 7, which
  // has no entry in the style table and so comes out plain.
  Grid menu = Rows({"File"}, 0, 7);
  menu.Put(0, 0, 'F', 4, 7);  // access letter
  // Foreground 15 on background 0 is entry 15 * 16 + 0 = 240 of the style table, which is reverse
  // video. F above is entry 4 * 16 + 7 = 71, underline.
  menu.Put(0, 1, 'i', 15, 0);
  // The bytes follow one pattern: reset, an optional background, clear, then the cells. In the
  // first row background 1 becomes 44, the clear paints all eight cells with it, and only ab is
  // sent. In the ansi abc/def row, f is written over e in the middle column, the cursor steps
  // back, an inserted blank pushes f into the corner, and e is written again. Writing f straight
  // into the corner would scroll the screen.
  const Case cases[] = {
      {"bce: the clear paints the commonest background, blanks cost nothing", Xterm(),
       Rows({"ab  ", "    "}, 7, 1), "\x1b(B\x1b[m\x1b[44m\x1b[H\x1b[2J\x1b[37mab"},
      {"single lines through the line-drawing set", Xterm(), Rows({"\xDA\xC4\xC4\xBF"}, 7, 1),
       "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[37;44m\x1b(0lqqk"},
      {"single lines as UTF-8 where the line-drawing set is refused", Xterm(true, false),
       Rows({"\xDA\xC4\xBF"}, 7, 1), "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[37;44m\u250c\u2500\u2510"},
      {"double lines stay UTF-8; the middle shade does not", Xterm(), Rows({"\xCD\xB1\xB0\xCD"}, 7, 1),
       "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[37;44m\u2550\x1b(0a\x1b(B\u2591\u2550"},
      {"without UTF-8 double lines come out single", Xterm(false), Rows({"\xC9\xCD\xBB"}, 7, 1),
       "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[37;44m\x1b(0lqk"},
      // The cell left of the corner takes its glyph, and an inserted blank pushes it over.
      {"ansi: the last column is written; the bottom-right cell is pushed in", Ansi(),
       Rows({"abc", "def"}, 7, 0), "\x1b[0;10m\x1b[H\x1b[J\x1b[37;40mabcde\x1b[Df\x1b[D\x1b[1@e"},
      // After the last column the cursor is known to be at the start of the next row.
      {"ansi without insert-character leaves the bottom-right cell alone", Ansi(false),
       Rows({"abc", "def"}, 7, 0), "\x1b[0;10m\x1b[H\x1b[J\x1b[37;40mabcde"},
      {"eight colours: black on light blue becomes black on cyan", Ansi(), Rows({"ab"}, 0, 9),
       "\x1b[0;10m\x1b[H\x1b[J\x1b[30;46ma\rb\r\x1b[1@a"},
      {"eight colours: a bright foreground is bold", Ansi(), Rows({"ab"}, 14, 1),
       "\x1b[0;10m\x1b[H\x1b[J\x1b[1;33;44ma\rb\r\x1b[1@a"},
      {"monochrome: plain blanks come with the clear; selection reversed, access letter underlined", Vt100(),
       menu, "\x1b[m\x0f\x1b[H\x1b[J\x1b[4mF\x1b[0;7mi\x1b[0mle"},
      {"monochrome without underline: the access letter is bold", Vt100(false), menu,
       "\x1b[m\x0f\x1b[H\x1b[J\x1b[1mF\x1b[0;7mi\x1b[0mle"},
  };
  // Every row gets this table, but only the two Vt100 rows contain colour pairs that have an entry
  // in it.
  const MonoStyles mono = Styles();
  for (const Case& c : cases) {
    // A new state for each row, with the screen's contents forgotten, is what makes Render send
    // the reset and the clear.
    TermState s = Fresh(c.grid.rows(), c.grid.cols());
    EXPECT_EQ(Render(c.caps, s, c.grid, std::nullopt, &mono), c.bytes) << c.what;
  }
}

TEST(RendererTest, UpdatesByteForByte) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    Grid before, after;
    std::optional<CursorPos> cursor;
    std::string bytes;
  };
  const Grid desk = Rows({"ab   ", "     ", "cd   "}, 7, 1);
  // Takes the grid by value, so the shared starting grids stay as they are and calls can be nested
  // to change several cells.
  auto with = [](Grid g, int r, int c, std::uint8_t ch, std::uint8_t fg, std::uint8_t bg) {
    g.Put(r, c, ch, fg, bg);
    return g;
  };
  Grid cleared = desk;
  // Row 0, column 1, one row high and four wide: b and everything after it, up to the right edge.
  // That is why the update can be a move to 1;2 (the terminal counts from one) and a single erase
  // to the end of the line.
  cleared.Fill(0, 1, 1, 4, Cell{' ', 7, 1});
  Grid boxed = desk;
  // The second hex escape ends before x because x is not a hex digit; a letter from a to f there
  // would be read as part of the number.
  boxed.Text(1, 0, "\xC4\xC4x", 7, 1);
  const Grid plain = Rows({"File"}, 0, 7);
  TerminalCaps dim = Vt100();
  dim.dim = "\x1b[2m";
  // Vt100() has already derived its attribute strings from a set without dim, so they must be
  // derived again after the capability is added.
  DeriveSgr(dim);
  // A text box's text cut back to one letter, the last thing drawn before it bright white.
  const Grid note = with(Rows({"abcdefghijklmnopqrst", "                    "}, 0, 7), 1, 19, 'Z', 15, 7);
  Grid note_cut = note;
  // Blanks columns 1 to 19 in black on 7, while Z has left the pen bright white. With the cursor
  // at column 1, that one cell is written in black, the other 18 are erased, and a backspace
  // returns to it.
  note_cut.Fill(0, 1, 1, 19, Cell{' ', 0, 7});
  // The expected bytes depend on where the first frame left the cursor. After cd it stands at row
  // 2, column 2, so x at column 3 costs one blank and the glyph, where a cursor move would take
  // four bytes. In the last row i and l are sent again only because they lie between the two cells
  // that turn blank.
  const Case cases[] = {
      {"an unchanged grid sends nothing", Xterm(), desk, desk, std::nullopt, ""},
      {"a blank's foreground does not show", Xterm(), desk, with(desk, 1, 1, ' ', 14, 1), std::nullopt, ""},
      // The first frame leaves the cursor after "cd".
      {"one cell just past the cursor: the blank between is rewritten, no move, no reset", Xterm(), desk,
       with(desk, 2, 3, 'x', 7, 1), std::nullopt, " x"},
      {"one cell elsewhere: a move and the glyph, no reset", Xterm(), desk, with(desk, 0, 4, 'x', 7, 1),
       std::nullopt, "\x1b[1;5Hx"},
      {"two cells: the one nearer the cursor first", Xterm(), desk,
       with(with(desk, 0, 0, 'x', 7, 1), 2, 1, 'y', 7, 1), std::nullopt, "\by\x1b[Hx"},
      // The VGA cursor takes its cell's colours: the blank under it is written in the field's.
      {"the cursor is placed and shown, on a blank of the field's colours", Xterm(), desk, desk, CursorPos{1, 2},
       "\x1b[2;3H \b\x1b[?12l\x1b[?25h"},
      {"the caret's cell is written, not erased with the pen's foreground", Xterm(), note, note_cut, CursorPos{0, 1},
       "\x1b[1;2H\x1b[30m \x1b[K\b\x1b[?12l\x1b[?25h"},
      {"a row cleared to its end is erased", Xterm(), desk, cleared, std::nullopt, "\x1b[1;2H\x1b[K"},
      {"text after line drawing leaves the line-drawing set", Xterm(), desk, boxed, std::nullopt,
       "\x1b[2;1H\x1b(0qq\x1b(Bx"},
      {"ansi: the last column of a row is written", Ansi(), desk, with(desk, 0, 4, 'x', 7, 1), std::nullopt,
       "\x1b[1;5Hx"},
      {"ansi: the bottom-right cell is pushed in from its left", Ansi(), desk, with(desk, 2, 4, 'x', 7, 1),
       std::nullopt, "\x1b[Dx\x1b[D\x1b[1@ "},
      {"monochrome: a blank turning reverse is drawn", Vt100(), plain, with(plain, 0, 3, ' ', 15, 0), std::nullopt,
       "\x1b[1;4H\x1b[7m "},
      {"monochrome: only the attributes change", Vt100(), plain, with(plain, 0, 0, 'F', 4, 7), std::nullopt,
       "\x1b[H\x1b[4mF"},
      {"monochrome: disabled text is dim", dim, plain, with(plain, 0, 0, 'F', 8, 7), std::nullopt, "\x1b[H\x1b[2mF"},
      {"monochrome: no dim where the terminal has none", Vt100(), plain, with(plain, 0, 0, 'F', 8, 7), std::nullopt,
       ""},
      {"monochrome without dim: disabled lines and blocks are blank, disabled letters stay", Vt100(), plain,
       with(with(with(plain, 0, 0, 0xC4, 8, 7), 0, 1, 'i', 8, 7), 0, 3, 0x1E, 8, 7), std::nullopt, "\x1b[H il "},
  };
  const MonoStyles mono = Styles();
  for (const Case& c : cases) {
    TermState s = Fresh(c.before.rows(), c.before.cols());
    // The bytes of this first frame are ignored; the call is there to bring the state to the
    // before grid, cursor and pen included.
    Render(c.caps, s, c.before, std::nullopt, &mono);
    EXPECT_EQ(Render(c.caps, s, c.after, c.cursor, &mono), c.bytes) << c.what;
  }
}

TEST(RendererTest, RunsOfOneLookAreRepeatedWhereThatIsShorter) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    Grid grid;
    std::string bytes;
  };
  // Holds only for grids where background 1 is the commonest and has blanks to paint. The row of
  // seven double lines has no blanks, so it spells out its own opening, with the colours set after
  // the clear.
  const std::string start = "\x1b(B\x1b[m\x1b[44m\x1b[H\x1b[2J\x1b[37m";
  Grid green = Rows({"a       b", "         "}, 7, 1);
  // Seven blanks on background 2 in columns 1 to 7, with b in column 8. Blue still leads by 11
  // cells to 7, so the clear paints blue and the green ones must be written.
  green.Fill(0, 1, 1, 7, Cell{' ', 7, 2});
  // A repeat is the glyph followed by a count of the further copies, so ten lines become q and 9.
  // Four letters take 4 bytes written out but 5 as a repeat, while three double lines take 9 in
  // UTF-8 and 7 as a repeat. The seven green blanks go out as one, five more, and a last one
  // written singly, because column 7 is among the last two of nine.
  const Case cases[] = {
      {"a line through the line-drawing set", XtermRep(), Rows({"\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4  "}, 7, 1),
       "\x1b(B\x1b[m\x1b[44m\x1b[H\x1b[2J\x1b[37m\x1b(0q\x1b[9b"},
      {"a double line in UTF-8", XtermRep(), Rows({"\xCD\xCD\xCD  "}, 7, 1), start + "\u2550\x1b[2b"},
      {"too short to gain: written out", XtermRep(), Rows({"aaaa  "}, 7, 1), start + "aaaa"},
      {"never up to the last two columns", XtermRep(), Rows({std::string(7, '\xCD')}, 7, 1),
       "\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[37;44m\u2550\x1b[4b\u2550\u2550"},
      {"blanks of another background", XtermRep(), green,
       start + "a\x1b[42m \x1b[5b \x1b[44mb"},
      {"no rep capability: written out", Xterm(), Rows({"\xCD\xCD\xCD  "}, 7, 1), start + "\u2550\u2550\u2550"},
  };
  const MonoStyles mono = Styles();
  for (const Case& c : cases) {
    TermState s = Fresh(c.grid.rows(), c.grid.cols());
    EXPECT_EQ(Render(c.caps, s, c.grid, std::nullopt, &mono), c.bytes) << c.what;
  }
}

TEST(RendererTest, OnlyTheGridsDamageIsComparedWithTheScreen) {
  const MonoStyles mono = Styles();
  Grid g = Rows({"abcdef", "ghijkl"}, 7, 1);
  TermState s = Fresh(2, 6);
  Render(Xterm(), s, g, std::nullopt, &mono);
  // From here on a change counts only where Damage names it; Put alone does not mark its cell, as
  // the X below shows.
  g.ClearDamage();
  g.Put(0, 1, 'X', 7, 1);
  g.Put(1, 4, 'Y', 7, 1);
  g.Damage(1, 4, 1, 1);
  EXPECT_EQ(Render(Xterm(), s, g, std::nullopt, &mono), "\x1b[2;5HY") << "the undamaged change is not looked at";
  g.ClearDamage();
  g.Damage(0, 0, 2, 6);
  // Now the whole grid is compared and X is found. Y is not sent again, because the state already
  // recorded it in the previous call.
  EXPECT_EQ(Render(Xterm(), s, g, std::nullopt, &mono), "\x1b[1;2HX");
  // A grid of another size starts afresh, whatever its damage says.
  Grid wide = Rows({"abcdefg", "hijklmn"}, 7, 1);
  wide.ClearDamage();
  // The state still describes a screen of 2 by 6, so a grid of 2 by 7 must bring a full clear even
  // with no damage marked.
  EXPECT_NE(Render(Xterm(), s, wide, std::nullopt, &mono).find("\x1b[2J"), std::string::npos);
}

}  // namespace
}  // namespace hs
