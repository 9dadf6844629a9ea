#include "platform/terminal/terminal_caps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <curses.h>

#include "platform/system/cp437.h"

namespace hs {
namespace {

// The parameters of a plain "ESC [ params m", or nullopt if the string is anything else.
std::optional<std::string> SgrParams(const std::string& s) {
  if (s.size() < 4 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'm') return std::nullopt;
  std::string p = s.substr(2, s.size() - 3);
  if (p.empty()) return std::nullopt;
  for (char c : p)
    if (!(c >= '0' && c <= '9') && c != ';') return std::nullopt;
  return p;
}

std::string Tp(const std::string& cap, int a) { return cap.empty() ? std::string() : std::string(tiparm(cap.c_str(), a)); }

// The codes a UTF-8 terminal may show through its line-drawing set: single lines and the shade
// the bars use. Double lines have no counterpart there.
bool LineDrawingInUtf8(std::uint8_t code) {
  switch (code) {
    case 0xB3: case 0xB4: case 0xBF: case 0xC0: case 0xC1: case 0xC2:
    case 0xC3: case 0xC4: case 0xC5: case 0xD9: case 0xDA: case 0xB1:
      return true;
    default:
      return false;
  }
}

// Relative luminance (WCAG) of the VGA palette in DOS order: channel levels 0, 85, 170, 255.
double Luminance(int dos) {
  static constexpr double kLevel[4] = {0.0, 0.0908, 0.4020, 1.0};
  const int bright = dos & 8 ? 1 : 0;
  auto level = [&](int bit) { return kLevel[(dos & bit ? 2 : 0) + bright]; };
  // Brown is the exception: its green is half on.
  const double g = (dos & 15) == 6 ? kLevel[1] : level(2);
  return 0.2126 * level(4) + 0.7152 * g + 0.0722 * level(1);
}

double Contrast(int a, int b) {
  double la = Luminance(a) + 0.05, lb = Luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

// DOS colour numbers (blue is 1) to ANSI ones (red is 1).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void DeriveSgr(TerminalCaps& caps) {
  caps.combined_sgr = !caps.sgr0.empty();
  for (int i = 0; i < caps.colors && caps.combined_sgr; ++i) {
    auto f = SgrParams(Tp(caps.setaf, i)), b = SgrParams(Tp(caps.setab, i));
    if (!f || !b) {
      caps.combined_sgr = false;
    } else {
      caps.fg_param[static_cast<std::size_t>(i)] = *f;
      caps.bg_param[static_cast<std::size_t>(i)] = *b;
    }
  }
  // Attributes the renderer uses: bold for bright on eight colours, the rest on none.
  auto param = [&](const std::string& cap, std::string& out) {
    if (cap.empty()) return;
    if (auto p = SgrParams(cap)) out = *p;
    else caps.combined_sgr = false;
  };
  if (caps.colors == 8 || caps.colors == 0) param(caps.bold, caps.bold_param);
  if (caps.colors == 0) {
    param(caps.rev, caps.rev_param);
    param(caps.smul, caps.smul_param);
  }
}

void SetGlyphs(TerminalCaps& caps, const std::string& acsc, bool utf8, bool line_drawing) {
  char acs[128] = {};
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
    if (static_cast<unsigned char>(acsc[i]) < 128) acs[static_cast<unsigned char>(acsc[i])] = acsc[i + 1];
  const bool have_acs = !caps.smacs.empty() && !caps.rmacs.empty();
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    std::string& g = caps.glyph[static_cast<std::size_t>(c)];
    bool& through_acs = caps.glyph_acs[static_cast<std::size_t>(c)];
    g.clear();
    through_acs = false;
    const char k = cp437::AcsKey(code);
    const char shown = k ? acs[static_cast<unsigned char>(k)] : 0;
    if (utf8) {
      // Only the VT100 set's own letters: other sets (a PC font) need no UTF-8 decoding.
      if (line_drawing && have_acs && LineDrawingInUtf8(code) && shown == k) {
        g = std::string(1, k);
        through_acs = true;
      } else {
        cp437::AppendUtf8(g, cp437::ToUnicode(code));
      }
    } else if (shown && have_acs) {
      g = std::string(1, shown);
      through_acs = true;
    } else {
      g = std::string(1, cp437::AsciiStandIn(code));
    }
  }
}

bool Utf8LineDrawing(const char* no_utf8_acs_env, std::optional<int> u8, const char* term) {
  if (no_utf8_acs_env) {
    char* end = nullptr;
    const long v = std::strtol(no_utf8_acs_env, &end, 10);
    return end != no_utf8_acs_env && *end == '\0' ? v == 0 : false;
  }
  if (u8) return *u8 == 0;
  return !(term && std::strstr(term, "linux"));
}

ShownColours FoldColours(int colors, int fg, int bg) {
  fg &= 15;
  bg &= 15;
  if (colors >= 16) return {kAnsi[fg & 7] + (fg & 8), kAnsi[bg & 7] + (bg & 8), false};
  int best = bg & 7;
  if (bg & 8) {
    // Nearest: the fewest of red, green and blue changed; among those, the best contrast. Only
    // candidates readable against the text count, unless none is.
    constexpr double kReadable = 3.0;
    int best_changes = 99;
    double best_contrast = -1;
    bool best_readable = false;
    for (int c = 0; c < 8; ++c) {
      // Dark grey has no hue: black and light grey are equally near.
      const auto bits = static_cast<unsigned>((c ^ bg) & 7);
      const int changes = bg == 8 ? std::min(__builtin_popcount(bits), 3 - __builtin_popcount(bits))
                                  : __builtin_popcount(bits);
      const double contrast = Contrast(fg, c);
      const bool readable = contrast >= kReadable;
      const bool better = readable != best_readable ? readable
                          : changes != best_changes ? changes < best_changes
                                                    : contrast > best_contrast;
      if (better) {
        best = c;
        best_changes = changes;
        best_contrast = contrast;
        best_readable = readable;
      }
    }
  }
  return {kAnsi[fg & 7], kAnsi[best], (fg & 8) != 0};
}

}  // namespace hs
