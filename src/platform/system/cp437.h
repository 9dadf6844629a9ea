#pragma once
// Code page 437, the character set of the cell grid, and its mapping to what a terminal shows.
#include <cstdint>
#include <optional>
#include <string>

namespace hs::cp437 {

// The glyph of a code: 1-31 and 127 are the PC graphic symbols, not control characters.
// Code 0 shows as a blank, so it maps to U+0020 and does not come back from FromUnicode.
char32_t ToUnicode(std::uint8_t code);

// The code showing this glyph, or nullopt. A few look-alikes are accepted too
// (Greek beta for 0xE1, micro sign for 0xE6, ohm sign for 0xEA, ...).
std::optional<std::uint8_t> FromUnicode(char32_t cp);

// A printable ASCII character (32-126) standing in for a code where only ASCII can be shown.
char AsciiStandIn(std::uint8_t code);

// The single and double line box-drawing characters, 0xB3-0xDA.
bool IsBoxDrawing(std::uint8_t code);

// The key into the terminal's line-drawing map, acsc (the VT100 line-drawing letter: 'q'
// horizontal line, 'l' upper left corner, 'a' checker board, ...) of the ACS character that
// best approximates a code, or 0.
// Double lines come out single: the line-drawing set has no double lines.
char AcsKey(std::uint8_t code);

// Appends the UTF-8 encoding of a code point (invalid ones as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// CP437 text as UTF-8, or as ASCII stand-ins.
std::string ToUtf8(const std::string& cp437);
std::string ToAscii(const std::string& cp437);

}  // namespace hs::cp437
