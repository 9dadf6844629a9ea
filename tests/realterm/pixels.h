#pragma once
// Reads a real terminal's screen from a screenshot: the cell grid, each cell's background and
// text colours, its character (matched against glyphs the same terminal drew beforehand), and
// the contrast of every text colour pair, with the contrast the same pair has on a PC's VGA.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hs::realterm {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  auto operator<=>(const Rgb&) const = default;
};

std::string Hex(Rgb c);

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A binary PPM (P6, maxval 255), as `convert x.xwd ppm:-` writes it.
std::optional<Image> ReadPpm(const std::string& path);

// WCAG contrast ratio, 1 to 21.
double Contrast(Rgb a, Rgb b);

// The sixteen text-mode colours in the PC's numbering (1 blue, 4 red).
const std::array<Rgb, 16>& VgaPalette();

struct Grid {
  int x0 = 0, y0 = 0;  // top-left pixel of cell (0, 0)
  int cell_w = 0, cell_h = 0;
  int cols = 0, rows = 0;
};

// The calibration screen the scripts print before the program starts: row 0 and the last row
// alternate red and green backgrounds cell by cell, which gives the grid.
std::optional<Grid> FindGrid(const Image& img, int cols, int rows);

struct CellLook {
  Rgb bg;
  std::optional<Rgb> fg;           // none for a cell without ink
  std::vector<std::uint8_t> mask;  // cell_w * cell_h, 1 where ink
};

CellLook Look(const Image& img, const Grid& g, int row, int col);

// Glyphs drawn by the same terminal, keyed by the character they stand for (UTF-8).
struct Atlas {
  int width = 1;  // of a cell, in pixels
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> glyphs;
  void Add(const std::string& ch, const std::vector<std::uint8_t>& mask);
  // The best match within `tolerance` differing pixels, "?" otherwise, " " for no ink.
  std::string Match(const std::vector<std::uint8_t>& mask, int tolerance) const;
};

// Which of the sixteen colours an RGB value stands for, among the terminal's own sixteen
// (measured from the calibration screen, in the PC's numbering), the VGA's exact values and
// their nearest entries in the 256-colour cube. -1 when no candidate is near.
int ColourIndex(Rgb c, const std::array<Rgb, 16>& terminal);

// The nearest xterm 256-colour entry's value.
Rgb NearestCube(Rgb c);

struct PairStat {
  Rgb fg, bg;
  int fg_index = -1, bg_index = -1;
  int cells = 0;
  std::string sample;  // the first few characters seen with this pair
  double contrast = 0;
  double vga_contrast = 0;   // 0 when an index is unknown
  double cube_contrast = 0;  // the same pair as the 256-colour cube's nearest entries
};

// Every text colour pair on the screen, most cells first.
std::vector<PairStat> Pairs(const Image& img, const Grid& g, const Atlas& atlas, const std::array<Rgb, 16>& palette);

std::vector<std::string> Text(const Image& img, const Grid& g, const Atlas& atlas);

}  // namespace hs::realterm
