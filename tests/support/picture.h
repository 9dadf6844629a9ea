#pragma once
// A rectangle of the rendered screen as text, for comparing a layout against a raw-string picture.
#include <span>
#include <string>

#include "platform/system/cp437.h"
#include "platform/terminal/grid.h"

namespace hs::support {

// Rows top..top+rows-1 and columns left..left+cols-1 in UTF-8, one line each, trailing blanks
// dropped so a picture has no invisible ends; a leading newline lets the picture start on its own line.
inline std::string Picture(const Grid& g, int top, int left, int rows, int cols) {
  std::string out;
  for (int r = top; r < top + rows; ++r) {
    std::string line;
    for (int c = left; c < left + cols; ++c) cp437::AppendUtf8(line, g.Contains(r, c) ? cp437::ToUnicode(g.at(r, c).ch) : U' ');
    line.erase(line.find_last_not_of(' ') + 1);
    out += "\n" + line;
  }
  return out + "\n";
}

// The colour table that goes with a picture: what it cannot show, the text and background colour
// of one cell of each part that has its own.
struct Ink {
  const char* what;
  int row, col, fg, bg;
};

// One line for each ink the screen does not show, naming the part and what is there instead;
// empty when every part has its colours.
inline std::string WrongInks(const Grid& g, std::span<const Ink> inks) {
  std::string out;
  for (const Ink& i : inks) {
    const Cell& c = g.at(i.row, i.col);
    if (c.fg != i.fg || c.bg != i.bg)
      out += std::string(i.what) + ": " + std::to_string(c.fg) + " on " + std::to_string(c.bg) + ", not " +
             std::to_string(i.fg) + " on " + std::to_string(i.bg) + "\n";
  }
  return out;
}

}  // namespace hs::support
