#include "platform/terminal/terminal_caps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/system/cp437.h"
#include "platform/terminal/terminfo_params.h"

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

std::string Tp(const std::string& cap, int a) { return cap.empty() ? std::string() : ExpandParams(cap, {a}); }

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

// sRGB's linear light, ((c / 255 + 0.055) / 1.055) ^ 2.4, at the four levels a VGA channel takes
// (0, 85, 170, 255), written out exactly so that the program loads no maths library for it.
constexpr double kVgaLinear[4] = {0.0, 0x1.7416702a539d1p-4, 0x1.9ba0102864521p-2, 1.0};

// Relative luminance (WCAG) of a VGA colour.
double Luminance(std::uint32_t rgb) {
  auto linear = [](std::uint32_t c8) { return kVgaLinear[c8 / 0x55]; };
  return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

double Contrast(int a, int b) { return VgaContrast(a, b); }

// A text colour reads against its background from this contrast on.
constexpr double kReadable = 3.0;

std::string RgbParam(int layer, std::uint32_t rgb) {
  return std::to_string(layer) + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" + std::to_string(rgb >> 8 & 0xFF) +
         ";" + std::to_string(rgb & 0xFF);
}

// DOS colour numbers (blue is 1) to ANSI ones (red is 1).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string StripPadding(const char* s) {
  std::string out;
  if (!s) return out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      if (const char* end = std::strchr(p, '>')) {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

std::uint32_t VgaRgb(int dos) {
  dos &= 15;
  // Channel levels 0, 85, 170, 255; brown is the exception, its green half on.
  const std::uint32_t bright = dos & 8 ? 0x55 : 0;
  auto level = [&](int bit) { return (dos & bit ? 0xAAu : 0u) + bright; };
  const std::uint32_t g = dos == 6 ? 0x55 : level(2);
  return level(4) << 16 | g << 8 | level(1);
}

int NearestCubeEntry(std::uint32_t rgb) {
  static constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};
  const int c[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)};
  // The distance is a sum over the channels, so the nearest cube entry takes the nearest level in
  // each (the lowest on a tie, as the entry numbers rise with each level); a grey, numbered after
  // the cube, wins only when it is nearer.
  int cube = 16;
  long cube_d = 0;
  for (int ch = 0, weight = 36; ch < 3; ++ch, weight /= 6) {
    int level = 0;
    for (int l = 1; l < 6; ++l) {
      if (std::abs(kCube[l] - c[ch]) < std::abs(kCube[level] - c[ch])) level = l;
    }
    cube += weight * level;
    cube_d += static_cast<long>(kCube[level] - c[ch]) * (kCube[level] - c[ch]);
  }
  int best = cube;
  long best_d = cube_d;
  for (int i = 232; i < 256; ++i) {
    const int v = 8 + 10 * (i - 232);
    long d = 0;
    for (int x : c) d += static_cast<long>(v - x) * (v - x);
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

double VgaContrast(int a, int b) {
  const double la = Luminance(VgaRgb(a)) + 0.05, lb = Luminance(VgaRgb(b)) + 0.05;
  return la > lb ? la / lb : lb / la;
}

Palette ChoosePalette(int colors, bool rgb, const char* colorterm, const char* setting) {
  // Sixteen- and eight-colour terminals have no colours but those their theme decides.
  if (colors < 256 || (setting && std::strcmp(setting, "terminal") == 0)) return Palette::kTerminal;
  const bool direct = rgb || colors >= 0x1000000 ||
                      (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0));
  return direct ? Palette::kDirect : Palette::kCube256;
}

std::string RepeatAfterGlyph(const std::string& rep) {
  constexpr std::string_view kGlyph = "%p1%c";
  if (rep.compare(0, kGlyph.size(), kGlyph) != 0) return {};
  std::string rest = rep.substr(kGlyph.size());
  if (rest.empty() || rest.find("%p1") != std::string::npos) return {};
  for (std::size_t at = rest.find("%p2"); at != std::string::npos; at = rest.find("%p2", at)) rest[at + 2] = '1';
  return rest;
}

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
    param(caps.dim, caps.dim_param);
    param(caps.rev, caps.rev_param);
    param(caps.smul, caps.smul_param);
  }
  if (caps.colors != 16 || !caps.combined_sgr) caps.palette = Palette::kTerminal;
  if (caps.palette == Palette::kTerminal) return;
  for (int dos = 0; dos < 16; ++dos) {
    const auto ansi = static_cast<std::size_t>(kAnsi[dos & 7] + (dos & 8));
    const std::uint32_t rgb = VgaRgb(dos);
    if (caps.palette == Palette::kDirect) {
      caps.fg_param[ansi] = RgbParam(38, rgb);
      caps.bg_param[ansi] = RgbParam(48, rgb);
    } else {
      const std::string n = std::to_string(NearestCubeEntry(rgb));
      caps.fg_param[ansi] = "38;5;" + n;
      caps.bg_param[ansi] = "48;5;" + n;
    }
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
  const bool bold = (fg & 8) != 0;
  if (!(bg & 8)) return {kAnsi[fg & 7], kAnsi[bg], bold};
  // The background by itself: nearest means the fewest of red, green and blue changed; among
  // those, the best for black text, readable first.
  int shown_bg = bg & 7;
  int best_changes = 99;
  double best_contrast = -1;
  bool best_readable = false;
  for (int c = 0; c < 8; ++c) {
    // Dark grey has no hue: black and light grey are equally near.
    const auto bits = static_cast<unsigned>((c ^ bg) & 7);
    const int changes = bg == 8 ? std::min(__builtin_popcount(bits), 3 - __builtin_popcount(bits))
                                : __builtin_popcount(bits);
    const double contrast = Contrast(0, c);
    const bool readable = contrast >= kReadable;
    const bool better = readable != best_readable ? readable
                        : changes != best_changes ? changes < best_changes
                                                  : contrast > best_contrast;
    if (better) {
      shown_bg = c;
      best_changes = changes;
      best_contrast = contrast;
      best_readable = readable;
    }
  }
  // The foreground as the terminal shows it, bold standing for bright.
  if (Contrast(fg, shown_bg) >= std::min(kReadable, Contrast(fg, bg))) return {kAnsi[fg & 7], kAnsi[shown_bg], bold};
  const int text = Contrast(0, shown_bg) >= Contrast(15, shown_bg) ? 0 : 15;
  return {kAnsi[text & 7], kAnsi[shown_bg], text == 15};
}

}  // namespace hs
