/*
 * Converts single CP437 bytes to Unicode, plain ASCII or curses line-drawing keys, and Unicode
 * back to CP437. ToUnicode reads two fixed tables, and the reverse lookup is built from it on
 * first use, so both directions follow the same data. The string converters go byte by byte
 * through these functions and treat control codes as glyphs, so a caller that needs real line
 * breaks must take them out first, as PrintTextAsUtf8 does.
 */
#include "platform/system/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace hs::cp437 {
namespace {

// Indexed by the byte itself. Code 0 shares the blank with 0x20, so it does not survive a round
// trip: it comes back as 0x20.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Look-alikes people type or paste for some of the Greek and mathematical glyphs.
constexpr std::pair<char32_t, std::uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for micro sign
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // n-ary summation
    {0x03D5, 0xED},  // phi symbol
    {0x2205, 0xED},  // empty set
    {0x2208, 0xEE},  // element of
};

// Stand-ins for 0-31 and 127-255; 32-126 stand for themselves.
constexpr char kAsciiLow[] = " oo****.#o#*****><|!PS-|^v><L-^v";
constexpr char kAsciiHigh[] =
    "^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
// 32 characters plus the terminating NUL, and 129 (0x7F to 0xFF) plus the NUL: a dropped or extra
// character stops the build, though a swapped one does not.
static_assert(sizeof(kAsciiLow) == 33 && sizeof(kAsciiHigh) == 130);

using ReverseTable = std::array<std::pair<char32_t, std::uint8_t>, 255 - 95 + std::size(kAliases)>;

// Pairs of code point and byte, sorted for binary search. The array holds exactly 255 - 95 = 160
// glyph codes plus the aliases; a slot left unfilled would stay {0, 0} and make U+0000 look like a
// known character.
const ReverseTable& Reverse() {
  static const ReverseTable table = [] {
    ReverseTable t{};
    std::size_t n = 0;
    // Starts at 1 because code 0 maps to the blank, which FromUnicode already answers as 0x20.
    for (int c = 1; c < 256; ++c) {
      if (c >= 0x20 && c < 0x7F) continue;  // ASCII takes the fast path
      t[n++] = {ToUnicode(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c)};
    }
    for (const auto& a : kAliases) t[n++] = a;
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t ToUnicode(std::uint8_t code) {
  if (code < 0x20) return kLow[code];
  if (code < 0x7F) return code;
  if (code == 0x7F) return 0x2302;
  return kHigh[code - 0x80];
}

std::optional<std::uint8_t> FromUnicode(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<std::uint8_t>(cp);
  const ReverseTable& t = Reverse();
  // lower_bound gives the first entry not below cp, so the match has to be checked: U+2554 finds
  // 0xC9, while U+20AC stops at U+2126 and yields nothing. Real control characters such as U+000A
  // yield nothing either.
  auto it = std::lower_bound(t.begin(), t.end(), cp,
                             [](const std::pair<char32_t, std::uint8_t>& e, char32_t v) { return e.first < v; });
  if (it == t.end() || it->first != cp) return std::nullopt;
  return it->second;
}

char AsciiStandIn(std::uint8_t code) {
  if (code < 0x20) return kAsciiLow[code];
  if (code < 0x7F) return static_cast<char>(code);
  // The table begins at 0x7F, not 0x80 as kHigh does: 0x80 reads index 1, 'C'.
  return kAsciiHigh[code - 0x7F];
}

// Leaves out the shades 0xB0-0xB2 and the blocks from 0xDB on. AcsKey indexes kBox by this range,
// so the two must change together.
bool IsBoxDrawing(std::uint8_t code) { return code >= 0xB3 && code <= 0xDA; }

// Returns the terminfo acsc key for a glyph, or 0 when there is none. Single and double lines
// share keys: 0xB3 and 0xBA both give 'x'. For 0xC4 the index is 0xC4 - 0xB3 = 17, which is 'q',
// the horizontal line.
char AcsKey(std::uint8_t code) {
  // 0xB3-0xDA in order.
  static constexpr char kBox[] = "xuuukkuxkjjjk" "mvwtqnttmlvwtqnv" "vwwmmllnnjl";
  static_assert(sizeof(kBox) == 0xDA - 0xB3 + 2);
  if (IsBoxDrawing(code)) return kBox[code - 0xB3];
  switch (code) {
    case 0xB0: case 0xB1: case 0xB2: return 'a';  // checker board
    case 0xDB: return '0';                        // solid block
    case 0x07: case 0xF9: case 0xFA: return '~';  // bullet
    case 0xF8: return 'f';                        // degree
    case 0xF1: return 'g';                        // plus/minus
    case 0xF3: return 'y';                        // less or equal
    case 0xF2: return 'z';                        // greater or equal
    case 0xE3: return '{';                        // pi
    case 0x9C: return '}';                        // pound sterling
    case 0x1E: case 0x18: return '-';             // up arrow
    case 0x1F: case 0x19: return '.';             // down arrow
    case 0x10: case 0x1A: return '+';             // right arrow
    case 0x11: case 0x1B: return ',';             // left arrow
    default: return 0;
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no valid UTF-8 form, so they go out as the
  // replacement character.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+2551 splits into 2, 0x15 and 0x11 and becomes E2 95 91.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ToUtf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  // Output can grow to three bytes per input byte, so the reserve above is only a starting size. A
  // line feed comes out as U+25D9, not as a line end.
  for (char c : cp437) AppendUtf8(out, ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::string ToAscii(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  // One character out for each byte in, so columns stay aligned; a line feed becomes '#'.
  for (char c : cp437) out.push_back(AsciiStandIn(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace hs::cp437
