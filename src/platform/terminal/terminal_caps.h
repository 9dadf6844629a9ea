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
}  // namespace attr

struct TerminalCaps {
  std::string cup, home, cuf, cub, cub1, hpa, ech, el, clear, ich, ich1;
  std::string sgr0, bold, rev, smul, setaf, setab, civis, cnorm, smacs, rmacs;
  bool bce = false, am = false, xenl = false;
  int colors = 0;  // 16, 8 or 0 (monochrome)

  // Filled by DeriveSgr: setaf, setab and the attributes are plain ECMA-48 SGR, so changes can
  // share one sequence.
  bool combined_sgr = false;
  std::array<std::string, 16> fg_param, bg_param;
  std::string bold_param, rev_param, smul_param;

  // Filled by SetGlyphs: the bytes showing each code, and whether through the line-drawing set.
  std::array<std::string, 256> glyph;
  std::array<bool, 256> glyph_acs{};
};

// Fills the combined-SGR fields from the strings above.
void DeriveSgr(TerminalCaps& caps);

// Fills the glyph table. Without UTF-8, every code the terminal's acsc offers goes through the
// line-drawing set, the rest as ASCII stand-ins. With UTF-8 and line_drawing, single-line box
// characters and the middle shade go through it where acsc maps them to the VT100 set (1 byte
// instead of 3); everything else is UTF-8.
void SetGlyphs(TerminalCaps& caps, const std::string& acsc, bool utf8, bool line_drawing);

// Whether a UTF-8 terminal shows the line-drawing set, as ncurses decides it:
// NCURSES_NO_UTF8_ACS when set (a number; non-zero means it does not), else terminfo's U8
// (u8: its value, nullopt where absent), else a TERM naming the Linux console does not.
bool Utf8LineDrawing(const char* no_utf8_acs_env, std::optional<int> u8, const char* term);

// The screen's colours on a terminal with `colors` colours (16 or 8), as ANSI numbers; with 8,
// a bright foreground is bold, and a light background folds to the nearest dark colour that
// keeps the text readable.
struct ShownColours {
  int fg, bg;
  bool bold;
  bool operator==(const ShownColours&) const = default;
};
ShownColours FoldColours(int colors, int fg, int bg);

}  // namespace hs
