#pragma once
// A rectangle of the rendered screen as text, for comparing a layout against a raw-string picture.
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

}  // namespace hs::support
