#pragma once
// What a terminal can do, as the renderer needs it: terminfo strings (still with their
// parameters), flags, the colours used, and the bytes showing each CP437 code. The display fills
// it from terminfo; tests fill it by hand, so the renderer needs no terminal database.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hs {

// Video attributes the renderer may set, as bits.
namespace attr {
constexpr std::uint8_t kBold = 1;
constexpr std::uint8_t kReverse = 2;
constexpr std::uint8_t kUnderline = 4;
constexpr std::uint8_t kDim = 8;
}  // namespace attr

// How the sixteen text-mode colours are sent: as the terminal's own sixteen (whatever its theme
// makes of them), or as the VGA's own colours, exact with direct colour, else the nearest
// entries of the 256-colour cube.
enum class Palette : std::uint8_t { kTerminal, kCube256, kDirect };

struct TerminalCaps {
  std::string cup, home, cuf, cub, cub1, hpa, ech, el, clear, ich, ich1;
  // Repeats the character just written, where the terminal can: the part of rep after its
  // character, its one parameter the count of the character and its repeats together, so that
  // any glyph (several UTF-8 bytes, or through the line-drawing set) can go before it.
  std::string rep;
  std::string sgr0, bold, dim, rev, smul, setaf, setab, civis, cnorm, smacs, rmacs;
  bool bce = false, am = false, xenl = false;
  int colors = 0;  // 16, 8 or 0 (monochrome)
  Palette palette = Palette::kTerminal;  // with 16 colours; DeriveSgr falls back where it must

  // Filled by DeriveSgr: setaf, setab and the attributes are plain ECMA-48 SGR, so changes can
  // share one sequence.
  bool combined_sgr = false;
  std::array<std::string, 16> fg_param, bg_param;
  std::string bold_param, dim_param, rev_param, smul_param;

  // Filled by SetGlyphs: the bytes showing each code, and whether through the line-drawing set.
  std::array<std::string, 256> glyph;
  std::array<bool, 256> glyph_acs{};
};

// The `rep` field from terminfo's rep: empty unless rep writes its character first and then
// repeats it without naming it again, as the ECMA-48 form ("%p1%c\E[%p2%{1}%-%db") does.
std::string RepeatAfterGlyph(const std::string& rep);

// A terminfo string without its padding ("$<5>"), which is for hardware terminals long gone.
std::string StripPadding(const char* s);

// Fills the combined-SGR fields from the strings above. The VGA palette needs plain SGR; without
// it the terminal's own colours are used.
void DeriveSgr(TerminalCaps& caps);

// The palette for a terminal with `colors` colours (terminfo's colors), `rgb` (terminfo's RGB
// flag), $COLORTERM and the user's setting (HDSWEEP_PALETTE: "terminal" keeps the terminal's own).
Palette ChoosePalette(int colors, bool rgb, const char* colorterm, const char* setting);

// The VGA's colour for a DOS colour number, as 0xRRGGBB.
std::uint32_t VgaRgb(int dos);
// The entry of the 256-colour cube or grey ramp (16-255) nearest to 0xRRGGBB.
int NearestCubeEntry(std::uint32_t rgb);
// The contrast ratio (WCAG) of two DOS colours on a VGA: 1 to 21.
double VgaContrast(int a, int b);

// Fills the glyph table. Without UTF-8, every code the terminal's acsc offers goes through the
// line-drawing set, the rest as ASCII stand-ins. With UTF-8 and line_drawing, single-line box
// characters and the middle shade go through it where acsc maps them to the VT100 set (1 byte
// instead of 3); everything else is UTF-8.
void SetGlyphs(TerminalCaps& caps, const std::string& acsc, bool utf8, bool line_drawing);

// Whether a UTF-8 terminal shows the line-drawing set, as ncurses decides it:
// NCURSES_NO_UTF8_ACS when set (a number; non-zero means it does not), else terminfo's U8
// (u8: its value, nullopt where absent), else a TERM naming the Linux console does not.
bool Utf8LineDrawing(const char* no_utf8_acs_env, std::optional<int> u8, const char* term);

// The screen's colours on a terminal with `colors` colours (16 or 8), as ANSI numbers. With 8, a
// bright foreground is bold, and a light background folds by itself, the same for every cell of
// its area, to the nearest dark colour on which the windows' black text reads; on a folded
// background the foreground keeps its colour where it reads at least as well as on a PC, and
// becomes black or white otherwise.
struct ShownColours {
  int fg, bg;
  bool bold;
  bool operator==(const ShownColours&) const = default;
};
ShownColours FoldColours(int colors, int fg, int bg);

}  // namespace hs
