#pragma once
// The text of a PDF as a printer received it. The text filter embeds its font without a map back
// to characters, so pdftotext gives glyph numbers; the font's own character map gives the glyph
// numbers a text must show as.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hs::e2e {

// The output of a command (stdout only); empty when it cannot run.
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Character to glyph number, from the format 4 subtable (Unicode, BMP) of a TrueType font's cmap.
inline std::map<char32_t, std::uint32_t> FontGlyphs(const std::string& font_path) {
  std::ifstream in(font_path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string f = s.str();
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    return at + 2 <= f.size() ? (static_cast<std::uint8_t>(f[at]) << 8) | static_cast<std::uint8_t>(f[at + 1]) : 0;
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t { return (u16(at) << 16) | u16(at + 2); };
  std::map<char32_t, std::uint32_t> map;
  std::size_t cmap = 0;
  for (std::uint32_t i = 0, n = u16(4); i < n; ++i) {
    if (f.compare(12 + 16 * i, 4, "cmap") == 0) cmap = u32(12 + 16 * i + 8);
  }
  if (cmap == 0) return map;
  std::size_t sub = 0;
  for (std::uint32_t i = 0, n = u16(cmap + 2); i < n; ++i) {
    const std::size_t rec = cmap + 4 + 8 * i;
    if (u16(rec) == 3 && u16(rec + 2) == 1) sub = cmap + u32(rec + 4);
  }
  if (sub == 0 || u16(sub) != 4) return map;
  const std::uint32_t segments = u16(sub + 6) / 2;
  const std::size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                    offsets = deltas + 2 * segments;
  for (std::uint32_t i = 0; i < segments; ++i) {
    const std::uint32_t end = u16(ends + 2 * i), start = u16(starts + 2 * i), delta = u16(deltas + 2 * i),
                        offset = u16(offsets + 2 * i);
    for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
      std::uint32_t glyph = 0;
      if (offset == 0) {
        glyph = (c + delta) & 0xFFFF;
      } else {
        const std::uint32_t g = u16(offsets + 2 * i + offset + 2 * (c - start));
        glyph = g == 0 ? 0 : (g + delta) & 0xFFFF;
      }
      if (glyph != 0) map[c] = glyph;
    }
  }
  return map;
}

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += len;
    out.push_back(c);
  }
  return out;
}

// A line of text as pdftotext gives it back from such a page: each character's glyph number.
// An unknown character gives U+FFFD, which matches nothing printed.
inline std::string AsGlyphs(const std::string& utf8, const std::map<char32_t, std::uint32_t>& glyphs) {
  std::string out;
  for (char32_t c : CodePoints(utf8)) {
    auto it = glyphs.find(c);
    AppendUtf8(out, it != glyphs.end() ? it->second : U'\uFFFD');
  }
  return out;
}

// Glyph numbers back to characters, for the eye: line ends and page breaks read as such, which
// the glyphs that share their numbers cannot tell apart.
inline std::string FromGlyphs(const std::string& glyph_text, const std::map<char32_t, std::uint32_t>& glyphs) {
  std::map<std::uint32_t, char32_t> back;
  for (const auto& [c, g] : glyphs) {
    if (!back.count(g)) back[g] = c;
  }
  std::string out;
  for (char32_t g : CodePoints(glyph_text)) {
    auto it = back.find(g);
    AppendUtf8(out, g == '\n' || g == '\f' || g == ' ' ? g : it != back.end() ? it->second : U'\uFFFD');
  }
  return out;
}

// The lines of a text, blanks at both ends of each taken off and empty lines left out: what a
// page shows, whatever margins the filter gave it.
inline std::vector<std::string> ShownLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    const std::size_t a = line.find_first_not_of(' ');
    if (a != std::string::npos) lines.push_back(line.substr(a, line.find_last_not_of(' ') - a + 1));
    line.clear();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\f') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return lines;
}

}  // namespace hs::e2e
