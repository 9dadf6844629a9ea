#pragma once
// Bytes a program sent, written out readably for failure messages and reports.
#include <cstdio>
#include <string>
#include <string_view>

namespace hs::e2e {

// Escape sequences and control codes spelled out; printable bytes as they are.
inline std::string Printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1b) s += "\\e";
    else if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else if (c < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      s += b;
    } else s.push_back(static_cast<char>(c));
  }
  return s;
}

}  // namespace hs::e2e
