#include "realterm/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>

namespace hs::realterm {

std::string Hex(Rgb c) {
  char b[8];
  std::snprintf(b, sizeof b, "#%02X%02X%02X", c.r, c.g, c.b);
  return b;
}

std::optional<Image> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Header fields, with the comments ImageMagick puts between them.
  auto field = [&in](std::string& f) {
    while (in >> f && f[0] == '#') in.ignore(1 << 16, '\n');
    return static_cast<bool>(in);
  };
  std::string magic, ws, hs, ms;
  if (!field(magic) || !field(ws) || !field(hs) || !field(ms) || magic != "P6" || ms != "255") return std::nullopt;
  const int w = std::atoi(ws.c_str()), h = std::atoi(hs.c_str());
  if (w <= 0 || h <= 0) return std::nullopt;
  in.get();  // the one whitespace byte before the raster
  Image img{w, h, std::vector<Rgb>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h))};
  std::vector<char> raw(img.pixels.size() * 3);
  if (!in.read(raw.data(), static_cast<std::streamsize>(raw.size()))) return std::nullopt;
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    img.pixels[i] = {static_cast<std::uint8_t>(raw[3 * i]), static_cast<std::uint8_t>(raw[3 * i + 1]),
                     static_cast<std::uint8_t>(raw[3 * i + 2])};
  }
  return img;
}

namespace {

double Linear(std::uint8_t v) {
  double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb c) { return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b); }

int Distance2(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace

double Contrast(Rgb a, Rgb b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

const std::array<Rgb, 16>& VgaPalette() {
  static const std::array<Rgb, 16> p = {{{0x00, 0x00, 0x00},
                                         {0x00, 0x00, 0xAA},
                                         {0x00, 0xAA, 0x00},
                                         {0x00, 0xAA, 0xAA},
                                         {0xAA, 0x00, 0x00},
                                         {0xAA, 0x00, 0xAA},
                                         {0xAA, 0x55, 0x00},
                                         {0xAA, 0xAA, 0xAA},
                                         {0x55, 0x55, 0x55},
                                         {0x55, 0x55, 0xFF},
                                         {0x55, 0xFF, 0x55},
                                         {0x55, 0xFF, 0xFF},
                                         {0xFF, 0x55, 0x55},
                                         {0xFF, 0x55, 0xFF},
                                         {0xFF, 0xFF, 0x55},
                                         {0xFF, 0xFF, 0xFF}}};
  return p;
}

std::optional<Grid> FindGrid(const Image& img, int cols, int rows) {
  // The calibration rows alternate two saturated backgrounds; find where that pattern starts
  // and ends on the first and on the last of them.
  auto striped = [](Rgb c) { return (c.r > 100 && c.g < 80) || (c.g > 100 && c.r < 80); };
  auto first_row = [&](bool from_top) -> int {
    for (int i = 0; i < img.height; ++i) {
      int y = from_top ? i : img.height - 1 - i;
      int n = 0;
      for (int x = 0; x < img.width; ++x) n += striped(img.At(x, y)) ? 1 : 0;
      if (n > img.width / 2) return y;
    }
    return -1;
  };
  int top = first_row(true), bottom = first_row(false);
  if (top < 0 || bottom <= top) return std::nullopt;
  int left = -1, right = -1;
  for (int x = 0; x < img.width; ++x) {
    if (striped(img.At(x, top))) {
      if (left < 0) left = x;
      right = x;
    }
  }
  Grid g;
  g.x0 = left;
  g.y0 = top;
  g.cols = cols;
  g.rows = rows;
  g.cell_w = (right - left + 1) / cols;
  g.cell_h = (bottom - top + 1) / rows;
  if (g.cell_w <= 0 || g.cell_h <= 0) return std::nullopt;
  return g;
}

CellLook Look(const Image& img, const Grid& g, int row, int col) {
  std::map<Rgb, int> count;
  const int x0 = g.x0 + col * g.cell_w, y0 = g.y0 + row * g.cell_h;
  for (int y = y0; y < y0 + g.cell_h; ++y) {
    for (int x = x0; x < x0 + g.cell_w; ++x) ++count[img.At(x, y)];
  }
  CellLook look;
  look.bg = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  int far = 0;
  for (const auto& [c, n] : count) far = std::max(far, Distance2(c, look.bg));
  look.mask.assign(static_cast<std::size_t>(g.cell_w * g.cell_h), 0);
  // Below this the difference is an emulator's shading, not a glyph (and contrast below
  // about 1.05 is no text anyone reads).
  if (far < 24 * 24) return look;
  std::size_t i = 0;
  for (int y = y0; y < y0 + g.cell_h; ++y) {
    for (int x = x0; x < x0 + g.cell_w; ++x, ++i) look.mask[i] = 4 * Distance2(img.At(x, y), look.bg) >= far ? 1 : 0;
  }
  // The text colour: the commonest among the pixels about as far from the background as the
  // farthest, which leaves out the blend of anti-aliased edges.
  int best = 0;
  for (const auto& [c, n] : count) {
    if (100 * Distance2(c, look.bg) >= 97 * far && n > best) {
      best = n;
      look.fg = c;
    }
  }
  return look;
}

void Atlas::Add(const std::string& ch, const std::vector<std::uint8_t>& mask) {
  if (std::none_of(mask.begin(), mask.end(), [](std::uint8_t m) { return m != 0; })) return;
  glyphs.emplace_back(ch, mask);
}

std::string Atlas::Match(const std::vector<std::uint8_t>& mask, int tolerance) const {
  // An emulator that makes bold by drawing a glyph twice, a pixel apart, spills the left
  // neighbour's last column into column 0: ink there alone is no glyph, and a glyph matches
  // with column 0 left out at the cost of one pixel.
  auto ink = [&](bool with_first) {
    for (std::size_t i = 0; i < mask.size(); ++i)
      if (mask[i] && (with_first || i % static_cast<std::size_t>(width) != 0)) return true;
    return false;
  };
  if (!ink(true) || (width > 1 && !ink(false))) return " ";
  std::pair<int, int> best{tolerance + 1, 0};
  std::string found = "?";
  for (const auto& [ch, m] : glyphs) {
    if (m.size() != mask.size()) continue;
    int full = 0, rest = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
      int d = m[i] != mask[i] ? 1 : 0;
      full += d;
      if (width <= 1 || i % static_cast<std::size_t>(width) != 0) rest += d;
    }
    std::pair<int, int> key{std::min(full, rest + 1), full};
    if (key < best) {
      best = key;
      found = ch;
    }
  }
  return found;
}

Rgb NearestCube(Rgb c) {
  static const int levels[6] = {0, 95, 135, 175, 215, 255};
  std::vector<Rgb> candidates;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        candidates.push_back({static_cast<std::uint8_t>(levels[r]), static_cast<std::uint8_t>(levels[g]),
                              static_cast<std::uint8_t>(levels[b])});
  for (int i = 0; i < 24; ++i) {
    auto v = static_cast<std::uint8_t>(8 + 10 * i);
    candidates.push_back({v, v, v});
  }
  return *std::min_element(candidates.begin(), candidates.end(),
                           [&](Rgb a, Rgb b) { return Distance2(a, c) < Distance2(b, c); });
}

namespace {

// The colour a terminal can show nearest to c, and which of the 16 it is: the terminal's own
// palette first, then the VGA's and the cube's nearest to those.
struct Nearest {
  Rgb rgb;
  int index = -1;
  int distance2 = 0;
};

Nearest NearestShown(Rgb c, const std::array<Rgb, 16>& terminal) {
  Nearest best{c, -1, 1 << 30};
  auto consider = [&](Rgb candidate, int i) {
    if (int d = Distance2(candidate, c); d < best.distance2) best = Nearest{candidate, i, d};
  };
  for (int i = 0; i < 16; ++i) consider(terminal[static_cast<std::size_t>(i)], i);
  for (int i = 0; i < 16; ++i) {
    consider(VgaPalette()[static_cast<std::size_t>(i)], i);
    consider(NearestCube(VgaPalette()[static_cast<std::size_t>(i)]), i);
  }
  return best;
}

// A thin glyph's ink, anti-aliased, may never reach its colour: a few levels off one the
// terminal can show is that colour. A palette of the terminal's own stays apart from the VGA's.
Rgb Snap(Rgb c, const std::array<Rgb, 16>& terminal) {
  const Nearest n = NearestShown(c, terminal);
  return n.distance2 <= 16 * 16 ? n.rgb : c;
}

}  // namespace

int ColourIndex(Rgb c, const std::array<Rgb, 16>& terminal) {
  const Nearest n = NearestShown(c, terminal);
  return n.distance2 < 40 * 40 ? n.index : -1;
}

std::vector<PairStat> Pairs(const Image& img, const Grid& g, const Atlas& atlas, const std::array<Rgb, 16>& palette) {
  std::map<std::pair<Rgb, Rgb>, PairStat> by;
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.cols; ++c) {
      CellLook look = Look(img, g, r, c);
      if (!look.fg) continue;
      const Rgb fg = Snap(*look.fg, palette), bg = Snap(look.bg, palette);
      PairStat& p = by[{fg, bg}];
      if (p.cells == 0) {
        p.fg = fg;
        p.bg = bg;
        p.fg_index = ColourIndex(p.fg, palette);
        p.bg_index = ColourIndex(p.bg, palette);
        p.contrast = Contrast(p.fg, p.bg);
        if (p.fg_index >= 0 && p.bg_index >= 0) {
          Rgb f = VgaPalette()[static_cast<std::size_t>(p.fg_index)], b = VgaPalette()[static_cast<std::size_t>(p.bg_index)];
          p.vga_contrast = Contrast(f, b);
          p.cube_contrast = Contrast(NearestCube(f), NearestCube(b));
        }
      }
      ++p.cells;
      if (p.sample.size() < 24) p.sample += atlas.Match(look.mask, look.mask.size() / 8);
    }
  }
  std::vector<PairStat> out;
  for (auto& [k, p] : by) out.push_back(p);
  std::stable_sort(out.begin(), out.end(), [](const PairStat& a, const PairStat& b) { return a.cells > b.cells; });
  return out;
}

std::vector<std::string> Text(const Image& img, const Grid& g, const Atlas& atlas) {
  std::vector<std::string> rows;
  for (int r = 0; r < g.rows; ++r) {
    std::string line;
    for (int c = 0; c < g.cols; ++c) {
      CellLook look = Look(img, g, r, c);
      line += atlas.Match(look.mask, static_cast<int>(look.mask.size()) / 8);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

}  // namespace hs::realterm
