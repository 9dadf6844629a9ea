#pragma once
// The plain text screen before any window is shown.
#include <string>

namespace hs {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Clear() = 0;
  // Prints CP437 text followed by a line end, converted to the terminal's character set.
  virtual void PrintLine(const std::string& cp437) = 0;
  virtual void Bell() = 0;
};

}  // namespace hs
