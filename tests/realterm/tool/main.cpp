// The pixel side of the real-terminal checks (scripts/realterm-test.sh):
//
//   hs_screen_pixels calibration-screen          prints the calibration screen (80x25)
//   hs_screen_pixels calibrate SHOT.ppm OUT      grid, glyphs and palette from its screenshot
//   hs_screen_pixels text SHOT.ppm CALIB         the screen's characters, a line per row
//   hs_screen_pixels pairs SHOT.ppm CALIB        each text colour pair with its contrast and the
//                                                VGA's; exit status 1 when one is below the VGA's
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "realterm/pixels.h"

namespace {

using namespace hs::realterm;

constexpr int kCols = 80, kRows = 25;

std::vector<std::string> Split(const std::string& utf8);

// The characters the program draws, in the calibration screen's rows: 40 a row, each after a
// space, so that no glyph spills into the next.
std::vector<std::string> Chars() {
  std::string all;
  for (int c = 33; c < 127; ++c) all += static_cast<char>(c);
  all += "─│┌┐└┘├┤┬┴┼═║╔╗╚╝╠╣╟╢╤╧╞╡▲▼◄►↑↓░▒▓█▀▄■·";
  std::vector<std::string> rows;
  std::vector<std::string> cs = Split(all);
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (i % 40 == 0) rows.emplace_back();
    rows.back() += cs[i];
  }
  return rows;
}

std::vector<std::string> Split(const std::string& utf8) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = 1;
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0xF0) n = 4;
    else if (b >= 0xE0) n = 3;
    else if (b >= 0xC0) n = 2;
    out.push_back(utf8.substr(i, n));
    i += n;
  }
  return out;
}

// Rows: 0 and 24 striped red and green; 2-5 the characters, 8-11 the same in bold; 14 the
// sixteen colours as backgrounds, two cells each, in the terminal's own numbering.
constexpr int kBoldRow = 8, kSwatchRow = 14;
int PrintCalibration() {
  std::string s = "\033[0m\033[H\033[2J";
  auto stripes = [&](int row) {
    s += "\033[" + std::to_string(row + 1) + ";1H";
    for (int c = 0; c < kCols; ++c) s += c % 2 ? "\033[42m " : "\033[41m ";
    s += "\033[0m";
  };
  stripes(0);
  std::vector<std::string> chars = Chars();
  for (int bold = 0; bold < 2; ++bold) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
      std::string spaced;
      for (const auto& c : Split(chars[i])) spaced += " " + c;
      s += "\033[" + std::to_string(3 + kBoldRow * bold + static_cast<int>(i)) + ";1H" + (bold ? "\033[1m" : "") +
           spaced + "\033[0m";
    }
  }
  s += "\033[" + std::to_string(kSwatchRow + 1) + ";1H";
  for (int n = 0; n < 16; ++n) s += "\033[" + std::to_string(n < 8 ? 40 + n : 100 + n - 8) + "m  ";
  s += "\033[0m";
  stripes(kRows - 1);
  s += "\033[" + std::to_string(kSwatchRow + 2) + ";1H";
  std::fwrite(s.data(), 1, s.size(), stdout);
  return 0;
}

struct Calibration {
  Grid grid;
  std::array<Rgb, 16> palette{};  // the PC's numbering
  Atlas atlas;
};

std::string MaskText(const std::vector<std::uint8_t>& m) {
  std::string t;
  for (auto v : m) t += v ? '1' : '0';
  return t;
}

int Calibrate(const char* shot, const char* out) {
  auto img = ReadPpm(shot);
  if (!img) return std::fprintf(stderr, "%s: not a P6 picture\n", shot), 2;
  auto grid = FindGrid(*img, kCols, kRows);
  if (!grid) return std::fprintf(stderr, "%s: no calibration stripes\n", shot), 2;
  std::ofstream f(out);
  f << "grid " << grid->x0 << ' ' << grid->y0 << ' ' << grid->cell_w << ' ' << grid->cell_h << '\n';
  for (int n = 0; n < 16; ++n) {
    Rgb c = Look(*img, *grid, kSwatchRow, 2 * n).bg;
    int pc = (n & 8) | ((n & 1) << 2) | (n & 2) | ((n & 4) >> 2);  // ANSI red 1 is the PC's 4
    f << "colour " << pc << ' ' << static_cast<int>(c.r) << ' ' << static_cast<int>(c.g) << ' ' << static_cast<int>(c.b)
      << '\n';
  }
  std::vector<std::string> chars = Chars();
  for (int bold = 0; bold < 2; ++bold) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
      std::vector<std::string> cs = Split(chars[i]);
      for (std::size_t c = 0; c < cs.size(); ++c) {
        CellLook look = Look(*img, *grid, 2 + kBoldRow * bold + static_cast<int>(i), 2 * static_cast<int>(c) + 1);
        if (look.fg) f << "glyph " << cs[c] << ' ' << MaskText(look.mask) << '\n';
      }
    }
  }
  std::printf("grid at %d,%d, cells %dx%d\n", grid->x0, grid->y0, grid->cell_w, grid->cell_h);
  return 0;
}

std::optional<Calibration> Load(const char* path) {
  std::ifstream f(path);
  Calibration c;
  c.grid.cols = kCols;
  c.grid.rows = kRows;
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "grid") {
      in >> c.grid.x0 >> c.grid.y0 >> c.grid.cell_w >> c.grid.cell_h;
    } else if (kind == "colour") {
      int i = 0, r = 0, g = 0, b = 0;
      in >> i >> r >> g >> b;
      if (i >= 0 && i < 16)
        c.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                  static_cast<std::uint8_t>(b)};
    } else if (kind == "glyph") {
      std::string ch, bits;
      in >> ch >> bits;
      std::vector<std::uint8_t> m;
      for (char b : bits) m.push_back(b == '1' ? 1 : 0);
      c.atlas.Add(ch, m);
    }
  }
  if (c.grid.cell_w <= 0) return std::nullopt;
  c.atlas.width = c.grid.cell_w;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "calibration-screen") == 0) return PrintCalibration();
  if (argc == 4 && std::strcmp(argv[1], "calibrate") == 0) return Calibrate(argv[2], argv[3]);
  if (argc != 4 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "pairs") != 0)) {
    std::fprintf(stderr, "usage: hs_screen_pixels calibration-screen | calibrate SHOT OUT | text|pairs SHOT CALIB\n");
    return 2;
  }
  auto img = ReadPpm(argv[2]);
  auto cal = Load(argv[3]);
  if (!img || !cal) return std::fprintf(stderr, "cannot read %s or %s\n", argv[2], argv[3]), 2;
  if (std::strcmp(argv[1], "text") == 0) {
    for (const auto& row : Text(*img, cal->grid, cal->atlas)) std::printf("%s\n", row.c_str());
    return 0;
  }
  int status = 0;
  for (const PairStat& p : Pairs(*img, cal->grid, cal->atlas, cal->palette)) {
    // A 256-colour terminal can show the VGA's colours only as the cube's nearest entries,
    // which bring some pairs a few percent closer: those count as the VGA's.
    const double floor = std::min(p.vga_contrast, p.cube_contrast);
    const bool low = p.vga_contrast == 0 || p.contrast < 0.995 * floor;
    if (low) status = 1;
    std::printf("%s %s on %s (colours %d on %d): %.2f:1, VGA %.2f:1 (in the cube %.2f:1), %d cells, \"%s\"\n",
                low ? "LOW" : "ok", Hex(p.fg).c_str(), Hex(p.bg).c_str(), p.fg_index, p.bg_index, p.contrast,
                p.vga_contrast, p.cube_contrast, p.cells, p.sample.c_str());
  }
  return status;
}
