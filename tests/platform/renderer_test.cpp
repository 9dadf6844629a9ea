// The renderer byte for byte, against capability sets written out here: no pty, no terminfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/render_pass.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_caps.h"

namespace hs {
namespace {

// The acsc capability: pairs of a VT100 line-drawing letter and the byte to send for it. Here each
// letter stands for itself, so a horizontal line goes out as "q" and an upper left corner as "l".
constexpr char kVt100Acsc[] = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// xterm-256color as far as the renderer cares: bce, am with xenl, 16 colours.
TerminalCaps Xterm(bool utf8 = true, bool line_drawing = true) {
  // With line_drawing false, single lines go out as UTF-8 instead of through smacs; with utf8
  // false, double lines fall back to the single ones of the line-drawing set.
  TerminalCaps c;
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.home = "\x1b[H";
  c.cuf = "\x1b[%p1%dC";
  c.cub = "\x1b[%p1%dD";
  c.cub1 = "\b";
  c.hpa = "\x1b[%i%p1%dG";
  c.ech = "\x1b[%p1%dX";
  c.el = "\x1b[K";
  c.clear = "\x1b[H\x1b[2J";
  // The reset also returns to the ASCII set, so after it neither the pen nor the character set is
  // in doubt.
  c.sgr0 = "\x1b(B\x1b[m";
  c.bold = "\x1b[1m";
  c.rev = "\x1b[7m";
  c.smul = "\x1b[4m";
  // Three ranges: colour 3 gives 33, colour 14 gives 96, and from 16 on the indexed form 38;5;n is
  // used. The numbers are the terminal's, not the grid's: grid colour 1, blue, arrives here as 4.
  c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  c.civis = "\x1b[?25l";
  c.cnorm = "\x1b[?12l\x1b[?25h";
  c.smacs = "\x1b(0";
  c.rmacs = "\x1b(B";
  // bce lets a clear or an erase paint the background. am with xenl lets the bottom-right cell be
  // written without a scroll.
  c.bce = c.am = c.xenl = true;
  c.colors = 16;
  DeriveSgr(c);
  SetGlyphs(c, kVt100Acsc, utf8, line_drawing);
  return c;
}

// xterm-256color with its repeat capability, as the display reads it.
TerminalCaps XtermRep(bool utf8 = true, bool line_drawing = true) {
  TerminalCaps c = Xterm(utf8, line_drawing);
  // The character comes off the front and the count becomes the first parameter, so a run of ten
  // is its glyph followed by a repeat of 9.
  c.rep = RepeatAfterGlyph("%p1%c\x1b[%p2%{1}%-%db");
  return c;
}

// The ansi kind: automatic margins without xenl, so the bottom-right cell scrolls; no bce; eight
// colours; insert-character as ich only.
TerminalCaps Ansi(bool with_ich = true) {
  TerminalCaps c;
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.home = "\x1b[H";
  c.cuf = "\x1b[%p1%dC";
  c.cub1 = "\x1b[D";
  c.el = "\x1b[K";
  c.clear = "\x1b[H\x1b[J";
  // Inserting is the one way into the bottom-right cell here, since printing there would scroll.
  // Without ich that cell stays as it is.
  if (with_ich) c.ich = "\x1b[%p1%d@";
  // The 10 is why Model accepts SGR 10 without a complaint.
  c.sgr0 = "\x1b[0;10m";
  c.bold = "\x1b[1m";
  // One digit is appended, so only colours 0 to 7 fit. Brighter foregrounds have to come out as
  // bold, and bright backgrounds as one of the eight.
  c.setaf = "\x1b[3%p1%dm";
  c.setab = "\x1b[4%p1%dm";
  c.am = true;
  c.colors = 8;
  DeriveSgr(c);
  SetGlyphs(c, "", true, true);
  return c;
}

// vt100: no colours, line drawing by shift-out, an sgr0 that also shifts back in.
TerminalCaps Vt100(bool underline = true) {
  TerminalCaps c;
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.home = "\x1b[H";
  c.cuf = "\x1b[%p1%dC";
  c.cub1 = "\b";
  c.el = "\x1b[K";
  c.clear = "\x1b[H\x1b[J";
  // The closing shift-in means a reset leaves line drawing too, so text after it needs no rmacs.
  c.sgr0 = "\x1b[m\x0f";
  c.bold = "\x1b[1m";
  c.rev = "\x1b[7m";
  if (underline) c.smul = "\x1b[4m";
  c.smacs = "\x0e";
  c.rmacs = "\x0f";
  c.am = c.xenl = true;
  DeriveSgr(c);
  SetGlyphs(c, kVt100Acsc, false, false);
  return c;
}

// A state that knows nothing of the screen, so the next Render clears and paints everything. The
// cursor counts as hidden already, which is why the expected first frames carry no civis.
TermState Fresh(int rows, int cols) {
  TermState s;
  s.cursor_visible = false;
  s.Forget(Size{rows, cols});
  return s;
}

// Each byte becomes one cell, in the grid's own code page and not in UTF-8. The first row sets the
// width, so the list must not be empty.
Grid Rows(const std::vector<std::string>& rows, std::uint8_t fg, std::uint8_t bg) {
  Grid g(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (std::size_t r = 0; r < rows.size(); ++r) g.Text(static_cast<int>(r), 0, rows[r], fg, bg);
  return g;
}

// Selected pairs in reverse video, the access-letter colour underlined.
MonoStyles Styles() {
  // The index is foreground times 16 plus background: white on black is 15 * 16 + 0 = 240, red on
  // light grey 4 * 16 + 7 = 71. Every pair not named here stays plain.
  MonoStyles m{};
  m[15 * 16 + 0] = attr::kReverse;
  m[4 * 16 + 7] = attr::kUnderline;
  m[4 * 16 + 0] = attr::kReverse | attr::kUnderline;
  m[8 * 16 + 7] = attr::kDim;  // disabled
  return m;
}

// Compares whole strings, so that a needless reset, move or colour change fails even where the
// screen would look right.
TEST(RendererTest, FirstFramesByteForByte) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    Grid grid;
    std::string bytes;
  };
  // Three looks in four cells: "F" is pair 71 and underlined, "i" is pair 240 and reversed, "le"
  // is plain. Each change of look must show up in the bytes.
  Grid menu = Rows({"File"}, 0, 7);
  menu.Put(0, 0, 'F', 4, 7);  // access letter
  menu.Put(0, 1, 'i', 15, 0);
  // The first two cases differ in their blanks. With blanks, the background 44 is set before the
  // clear, which then paints them. A grid without any is cleared plainly, and both colours go out
  // together as 37;44.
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
  const MonoStyles mono = Styles();
  for (const Case& c : cases) {
    // A new state for every case, since Render keeps the cursor and pen in it for the next frame.
    TermState s = Fresh(c.grid.rows(), c.grid.cols());
    EXPECT_EQ(Render(c.caps, s, c.grid, std::nullopt, &mono), c.bytes) << c.what;
  }
}

// Each case draws one grid, drops those bytes and checks the second frame alone. What is expected
// thus depends on where the first frame left cursor and pen.
TEST(RendererTest, UpdatesByteForByte) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    Grid before, after;
    std::optional<CursorPos> cursor;
    std::string bytes;
  };
  // On xterm the first frame ends after "cd" with the cursor at row 2, column 2 and the pen at
  // grey on blue. The desk cases count on both.
  const Grid desk = Rows({"ab   ", "     ", "cd   "}, 7, 1);
  // Takes the grid by value, so desk and plain stay unchanged, and calls can be nested for several
  // changes.
  auto with = [](Grid g, int r, int c, std::uint8_t ch, std::uint8_t fg, std::uint8_t bg) {
    g.Put(r, c, ch, fg, bg);
    return g;
  };
  Grid cleared = desk;
  // Only "b" disappears; the three cells after it were blank already. The erase still covers all
  // four.
  cleared.Fill(0, 1, 1, 4, Cell{' ', 7, 1});
  Grid boxed = desk;
  boxed.Text(1, 0, "\xC4\xC4x", 7, 1);
  const Grid plain = Rows({"File"}, 0, 7);
  TerminalCaps dim = Vt100();
  dim.dim = "\x1b[2m";
  // Run again so that what it derives takes in the dim string just added.
  DeriveSgr(dim);
  // A text box's text cut back to one letter, the last thing drawn before it bright white.
  const Grid note = with(Rows({"abcdefghijklmnopqrst", "                    "}, 0, 7), 1, 19, 'Z', 15, 7);
  // "Z" leaves the pen bright white. The caret's blank must first get foreground 30 and be
  // printed, as an erase would not give it that colour; the remaining cells can then be erased,
  // and \b returns to the caret.
  Grid note_cut = note;
  note_cut.Fill(0, 1, 1, 19, Cell{' ', 0, 7});
  // Worked example for the corner on ansi: the first frame leaves the cursor in the last column of
  // row 2. Step left, print "x" in column 3, step left again, insert a blank so that "x" moves to
  // column 4, and rewrite column 3.
  const Case cases[] = {
      {"an unchanged grid sends nothing", Xterm(), desk, desk, std::nullopt, ""},
      {"a blank's foreground does not show", Xterm(), desk, with(desk, 1, 1, ' ', 14, 1), std::nullopt, ""},
      // The first frame leaves the cursor after "cd".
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
    // Its bytes are not checked here; the call brings s into line with the first grid.
    Render(c.caps, s, c.before, std::nullopt, &mono);
    EXPECT_EQ(Render(c.caps, s, c.after, c.cursor, &mono), c.bytes) << c.what;
  }
}

// A repeat costs its own bytes, so it is sent only where it saves some. Three double lines are 9
// bytes of UTF-8 but 7 as a glyph and "\x1b[2b"; "aaaa" is 4 bytes against 5.
TEST(RendererTest, RunsOfOneLookAreRepeatedWhereThatIsShorter) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    Grid grid;
    std::string bytes;
  };
  // What a first frame sends before its text when blue blanks are the commonest: the background,
  // the clear that paints it, then the foreground.
  const std::string start = "\x1b(B\x1b[m\x1b[44m\x1b[H\x1b[2J\x1b[37m";
  Grid green = Rows({"a       b", "         "}, 7, 1);
  // Seven green blanks in columns 1 to 7 of nine. One is printed and five repeated, up to column
  // 6; the seventh lies in the last two columns and is written out.
  green.Fill(0, 1, 1, 7, Cell{' ', 7, 2});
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

// Moves are expanded without the full evaluator where the capability is plain; what comes
// out must be what the evaluator makes of it, and anything else is left to the evaluator.
TEST(RendererTest, PlainCapabilitiesExpandAsTheInterpreterDoes) {
  // The last entry is no real capability: it takes the parameters in reverse order and contains a
  // literal percent sign.
  const char* const plain[] = {"\x1b[%i%p1%d;%p2%dH", "\x1b[%p1%dC", "\x1b[%i%p1%dG", "\x1b[%p1%dX", "%p2%d,%p1%d%%"};
  for (const char* cap : plain)
    for (const auto& [a, b] : {std::pair{0, 0}, {1, 9}, {9, 10}, {24, 79}, {199, 1000}}) {
      // The pairs cover the changes in digit count and the increment of %i: 9 and 10 through the
      // first capability give "\x1b[10;11H".
      std::string out;
      ASSERT_TRUE(render::PlainParams(cap, a, b, out)) << cap;
      EXPECT_EQ(out, ExpandParams(cap, {a, b})) << cap << " " << a << "," << b;
    }
  std::string out;
  // In turn: arithmetic, a character, a padding delay, a field width, and a capability that ends
  // inside a directive. Each must be refused, not expanded wrongly.
  for (const char* cap : {"\x1b[%p1%{1}%-%db", "\x1b[%p1%c", "\x1b[%p1%dC$<5>", "\x1b[%p1%02dH", "\x1b[%"})
    EXPECT_FALSE(render::PlainParams(cap, 3, 4, out)) << cap;
}

TEST(RendererTest, RepeatNeedsTheCharacterFirstInTheCapability) {
  // The glyph has been sent by then, so what was the second parameter is now the only one and must
  // be renumbered.
  EXPECT_EQ(RepeatAfterGlyph("%p1%c\x1b[%p2%{1}%-%db"), "\x1b[%p1%{1}%-%db");
  EXPECT_EQ(RepeatAfterGlyph(""), "");
  EXPECT_EQ(RepeatAfterGlyph("\x1b[%p2%db%p1%c"), "") << "the character after the count";
  EXPECT_EQ(RepeatAfterGlyph("%p1%c\x1b[%p2%d;%p1%db"), "") << "the character named again";
}

// The renderer trusts the damage and does not search the rest of the grid, so a caller that
// changes a cell without reporting it will not see the change on screen.
TEST(RendererTest, OnlyTheGridsDamageIsComparedWithTheScreen) {
  const MonoStyles mono = Styles();
  Grid g = Rows({"abcdef", "ghijkl"}, 7, 1);
  TermState s = Fresh(2, 6);
  Render(Xterm(), s, g, std::nullopt, &mono);
  g.ClearDamage();
  // Put alone records no damage, which is what leaves this change out of the next frame.
  g.Put(0, 1, 'X', 7, 1);
  g.Put(1, 4, 'Y', 7, 1);
  g.Damage(1, 4, 1, 1);
  EXPECT_EQ(Render(Xterm(), s, g, std::nullopt, &mono), "\x1b[2;5HY") << "the undamaged change is not looked at";
  g.ClearDamage();
  // With everything damaged the comparison finds only "X": "Y" has been sent and is known to be on
  // the screen.
  g.Damage(0, 0, 2, 6);
  EXPECT_EQ(Render(Xterm(), s, g, std::nullopt, &mono), "\x1b[1;2HX");
  // A grid of another size starts afresh, whatever its damage says.
  Grid wide = Rows({"abcdefg", "hijklmn"}, 7, 1);
  // The state was built for six columns and the grid has seven, so nothing known about the screen
  // can be used and a full clear must come, even with no damage.
  wide.ClearDamage();
  EXPECT_NE(Render(Xterm(), s, wide, std::nullopt, &mono).find("\x1b[2J"), std::string::npos);
}

// Just enough of a terminal for the sets above, wrapping as am and xenl say: a write at the last
// column moves on at once without xenl, and scrolls at the bottom-right cell.
class Model {
 public:
  struct VCell {
    std::string glyph = " ";
    int fg = -1, bg = -1;
    std::uint8_t attrs = 0;
    bool acs = false;
  };
  Model(int rows, int cols, const TerminalCaps& caps)
      : rows_(rows), cols_(cols), am_(caps.am), xenl_(caps.xenl), cells_(static_cast<std::size_t>(rows * cols)) {}
  const VCell& at(int r, int c) const { return cells_[static_cast<std::size_t>(r * cols_ + c)]; }
  // Checked after every frame. It stays set, and so does everything collected in unknown, so one
  // bad byte is enough to fail.
  bool scrolled = false;
  std::vector<std::string> unknown;

  void Feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      // "\x1b[9b" must leave last_ alone, while "\x1b[1m" empties it; a REP after a change of
      // colour is then reported.
      if (b < 0x20 && !IsRep(s, i)) last_.clear();
      if (b == 0x1b && i + 2 < s.size() && s[i + 1] == '(') {
        g0_ = s[i + 2];
        // The loop's own increment steps over the last byte of the sequence, so i is left on that
        // byte here and in the branches below.
        i += 2;
      } else if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == '?')) ++j;
        if (j >= s.size()) return unknown.push_back("cut CSI");
        Csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j;
      } else if (b == 0x0e || b == 0x0f) {
        // Shift-out selects the second set, which Print takes to be line drawing; this is the way
        // vt100 gets there, while xterm changes g0_.
        shifted_ = b == 0x0e;
      } else if (b == '\r') {
        Go(row_, 0);
      } else if (b == '\n') {
        if (row_ == rows_ - 1) scrolled = true;
        Go(row_ + 1, col_);
      } else if (b == '\b') {
        Go(row_, col_ - 1);
      } else if (b < 0x20) {
        // An ESC that starts neither of the two known forms also ends up here, as "control 27".
        unknown.push_back("control " + std::to_string(b));
      } else {
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        Print(s.substr(i, len));
        i += len - 1;
      }
    }
  }

 private:
  void Go(int r, int c) {
    row_ = std::clamp(r, 0, rows_ - 1);
    col_ = std::clamp(c, 0, cols_ - 1);
    pending_ = false;
  }
  // Whether a REP (CSI digits b) starts at i.
  static bool IsRep(const std::string& s, std::size_t i) {
    // Digits only: a parameter list with a semicolon does not count as a REP.
    if (s.compare(i, 2, "\x1b[") != 0) return false;
    std::size_t j = i + 2;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    return j < s.size() && s[j] == 'b';
  }
  void Print(const std::string& glyph) {
    last_ = glyph;
    // The waiting glyph already sits in the last column. Only the next one moves on, and on the
    // last row that is a scroll.
    if (pending_) {
      if (row_ == rows_ - 1) scrolled = true;
      Go(row_ + 1, 0);
    }
    const bool acs = (shifted_ ? '0' : g0_) == '0';
    cells_[static_cast<std::size_t>(row_ * cols_ + col_)] = VCell{glyph, fg_, bg_, attrs_, acs};
    // Three ends of a row: with xenl the cursor stays and the wrap waits, with am alone it moves
    // at once, and without am it stays and the next glyph overwrites the cell.
    if (col_ < cols_ - 1) {
      ++col_;
    } else if (am_ && xenl_) {
      pending_ = true;
    } else if (am_) {
      if (row_ == rows_ - 1) scrolled = true;
      Go(row_ + 1, 0);
    }
  }
  void Blank(int c) { cells_[static_cast<std::size_t>(row_ * cols_ + c)] = VCell{" ", -1, bg_, 0, false}; }
  void Csi(const std::string& params, char f) {
    std::vector<int> p;
    for (std::size_t k = 0; k <= params.size();) {
      std::size_t e = params.find(';', k);
      if (e == std::string::npos) e = params.size();
      p.push_back(e > k ? std::stoi(params.substr(k, e - k)) : 0);
      k = e + 1;
    }
    auto n = [&](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
    switch (f) {
      case 'H': Go(n(0) - 1, n(1) - 1); break;
      case 'C': Go(row_, col_ + n(0)); break;
      case 'D': Go(row_, col_ - n(0)); break;
      case 'G': Go(row_, n(0) - 1); break;
      case 'X': for (int c = col_; c < std::min(cols_, col_ + n(0)); ++c) Blank(c); break;
      case 'K': for (int c = col_; c < cols_; ++c) Blank(c); break;
      case 'b': {
        // Only right after the character it repeats; libvterm takes a repeat that ends on the
        // last column as one waiting to wrap, so that is refused too.
        if (last_.empty()) return unknown.push_back("REP after no character");
        const std::string glyph = last_;
        // Going through Print gives the repeats the same pen, character set and wrapping as the
        // glyph itself.
        for (int k = 0; k < n(0); ++k) Print(glyph);
        if (col_ == cols_ - 1 && !pending_) unknown.push_back("REP onto the last column");
        break;
      }
      case 'J':
        // Erases from the cursor on, whatever the parameter. The clear strings above all send the
        // cursor home first, so this covers the whole screen.
        for (int r = row_; r < rows_; ++r)
          for (int c = r == row_ ? col_ : 0; c < cols_; ++c) cells_[static_cast<std::size_t>(r * cols_ + c)] = VCell{" ", -1, bg_};
        break;
      case '@': {
        const int k = std::min(n(0), cols_ - col_);
        auto row = cells_.begin() + row_ * cols_;
        // With "f" in column 1 of three and k = 1, "f" moves to column 2 and column 1 is blanked,
        // ready for the glyph that belongs there.
        std::rotate(row + col_, row + cols_ - k, row + cols_);
        for (int c = col_; c < col_ + k; ++c) Blank(c);
        break;
      }
      case 'm':
        // Applied from left to right, so "0;7" first drops the old look and then reverses. Any
        // code not listed, such as 2 for dim, is reported.
        for (int v : p) {
          if (v == 0) fg_ = bg_ = -1, attrs_ = 0;
          else if (v == 1) attrs_ |= attr::kBold;
          else if (v == 4) attrs_ |= attr::kUnderline;
          else if (v == 7) attrs_ |= attr::kReverse;
          else if (v == 22) attrs_ &= static_cast<std::uint8_t>(~attr::kBold);
          else if (v >= 30 && v <= 37) fg_ = v - 30;
          else if (v >= 40 && v <= 47) bg_ = v - 40;
          else if (v >= 90 && v <= 97) fg_ = v - 82;
          else if (v >= 100 && v <= 107) bg_ = v - 92;
          else if (v != 10) unknown.push_back("SGR " + std::to_string(v));
        }
        break;
      case 'h': case 'l': break;  // the cursor's visibility
      default: unknown.push_back(std::string("CSI ") + params + f);
    }
  }

  int rows_, cols_;
  bool am_, xenl_;
  std::vector<VCell> cells_;
  int row_ = 0, col_ = 0, fg_ = -1, bg_ = -1;
  std::uint8_t attrs_ = 0;
  // pending_ marks a glyph in the last column whose wrap has not happened yet; the cursor is still
  // on that column.
  bool pending_ = false, shifted_ = false;
  char g0_ = 'B';
  std::string last_;  // the character a REP would repeat; empty after anything else
};

// The first cell where the model differs from the grid as the capabilities show it, or "".
std::string Difference(const Model& m, const Grid& g, const TerminalCaps& caps, const MonoStyles& mono, bool skip_corner) {
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols(); ++c) {
      if (skip_corner && r == g.rows() - 1 && c == g.cols() - 1) continue;
      const Cell& want = g.at(r, c);
      const Model::VCell& got = m.at(r, c);
      const std::string where = std::to_string(r) + "," + std::to_string(c) + ": ";
      int fg = -1, bg = -1;
      std::uint8_t attrs = mono[static_cast<std::size_t>(want.fg * 16 + want.bg)];
      if (caps.colors) {
        // The same folding the renderer's colours are judged by: on eight colours a bright
        // foreground is expected as its dark one plus bold.
        const ShownColours sc = FoldColours(caps.colors, want.fg, want.bg);
        fg = sc.fg, bg = sc.bg, attrs = sc.bold ? attr::kBold : 0;
      }
      const std::uint8_t shows_on_blank = attrs & (attr::kReverse | attr::kUnderline);
      // Checked before the blank case because a background shows on every cell, blank or not.
      if (got.bg != bg) return where + "background";
      if (want.ch == ' ') {
        if (got.glyph != " " || (got.attrs & (attr::kReverse | attr::kUnderline)) != shows_on_blank) return where + "blank";
        continue;
      }
      if (got.fg != fg || got.attrs != attrs) return where + "foreground or attributes";
      if (got.glyph != caps.glyph[want.ch] || got.acs != caps.glyph_acs[want.ch]) return where + "glyph";
    }
  }
  return "";
}

TEST(RendererTest, EveryFrameShowsOnTheModelTerminal) {
  struct Set {
    const char* name;
    TerminalCaps caps;
    bool corner_unreachable;
  };
  const Set sets[] = {
      {"xterm line drawing", Xterm(), false}, {"xterm UTF-8", Xterm(true, false), false},
      {"xterm without UTF-8", Xterm(false), false}, {"ansi", Ansi(), false},
      {"ansi without ich", Ansi(false), true}, {"vt100", Vt100(), false},
      {"xterm with rep", XtermRep(), false}, {"xterm UTF-8 with rep", XtermRep(true, false), false},
  };
  const MonoStyles mono = Styles();
  const std::string glyphs = "Ab9 .\xB3\xC4\xDA\xBF\xCD\xBA\xB1\xB0\x82\x10";
  for (const Set& set : sets) for (const bool tracked : {false, true}) {
    // Tracked: the grid says which cells it changed, as the toolkit's does.
    std::mt19937 rng(11);
    // Plain remainders of mt19937 give the same edits with every standard library, which the
    // standard's distributions do not promise.
    auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int rows = 5, cols = 9;
    Grid g(rows, cols);
    TermState s = Fresh(rows, cols);
    Model m(rows, cols, set.caps);
    for (int step = 0; step < 300; ++step) {
      for (int k = rnd(3) + 1; k > 0; --k) {
        // Grid colours 8 and up reach the folding for eight-colour sets. 8 itself is not drawn, so
        // the dim style is never asked for; Model has no case for it.
        const std::uint8_t colours[] = {0, 7, 15, 1, 9, 4, 11};
        const auto fg = colours[rnd(7)], bg = colours[rnd(7)];
        const int r = rnd(rows), c = rnd(cols);
        if (rnd(3) == 0) {
          const int h = rnd(3) + 1, w = rnd(2) ? cols : rnd(4) + 1;
          g.Fill(r, c, h, w, Cell{' ', fg, bg});
          g.Damage(r, c, h, w);
        } else {
          const int pr = rnd(2) ? r : rows - 1, pc = rnd(2) ? c : cols - 1;
          g.Put(pr, pc, static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(rnd(int(glyphs.size())))]), fg, bg);
          g.Damage(pr, pc, 1, 1);
        }
        // Runs of one look, for the repeats.
        if (rnd(4) == 0) {
          // Long runs of one glyph seldom come from single edits, so without these the sets with
          // rep would hardly send a repeat.
          const int from = rnd(cols), n = rnd(cols - from) + 1;
          const auto ch = static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(rnd(int(glyphs.size())))]);
          for (int k = 0; k < n; ++k) g.Put(r, from + k, ch, fg, bg);
          g.Damage(r, from, 1, n);
        }
      }
      // s and m both carry on from the last frame: Render sends what changed according to s, and m
      // shows whether the screen agrees.
      m.Feed(Render(set.caps, s, g, std::nullopt, &mono));
      if (tracked) g.ClearDamage();
      const std::string how = std::string(set.name) + (tracked ? ", damage tracked" : "") + ", step " + std::to_string(step);
      ASSERT_EQ(Difference(m, g, set.caps, mono, set.corner_unreachable), "") << how;
      ASSERT_FALSE(m.scrolled) << how;
      // front() is reached only when the assertion has failed, and then unknown has at least one
      // entry.
      ASSERT_TRUE(m.unknown.empty()) << how << ": " << m.unknown.front();
    }
  }
}

}  // namespace
}  // namespace hs
