/*
 * Checks the CP437 tables in both directions and the fallbacks for terminals without Unicode.
 * ToUnicode and FromUnicode are run against each other over codes 1 to 255, then pinned to fixed
 * pairs, since a round trip alone would pass with two codes swapped in both. AsciiStandIn and
 * AcsKey are checked code by code, and the string functions on a line mixing box drawing, an
 * accent and a shade. The tests share no state and can run in any order.
 */
#include "platform/system/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace hs {
namespace {

TEST(Cp437Test, EveryCodeRoundTripsThroughUnicode) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shows as a space, as 0x20 does, and would break the uniqueness
  // check.
  for (int c = 1; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    const char32_t u = cp437::ToUnicode(code);
    EXPECT_TRUE(seen.insert(u).second) << "two codes share U+" << std::hex << static_cast<std::uint32_t>(u);
    // An assert, since the next line dereferences the result.
    ASSERT_TRUE(cp437::FromUnicode(u)) << "code " << c;
    EXPECT_EQ(*cp437::FromUnicode(u), code);
  }
  EXPECT_EQ(cp437::ToUnicode(0), U' ') << "NUL shows as a blank";
}

TEST(Cp437Test, KnownGlyphs) {
  struct {
    std::uint8_t code;
    char32_t unicode;
  } cases[] = {
      {0x01, U'\u263A'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x1E, U'\u25B2'}, {0x1F, U'\u25BC'},
      {0x41, U'A'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9E, U'\u20A7'},
      {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'},
      {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437::ToUnicode(c.code), c.unicode) << "code " << int(c.code);
}

TEST(Cp437Test, ReverseMapAcceptsLookAlikesAndRejectsTheRest) {
  // Several characters may lead to one code: ToUnicode(0xE1) is U+00DF, yet beta is accepted for
  // it as well.
  EXPECT_EQ(cp437::FromUnicode(U'\u03B2'), 0xE1);  // beta
  EXPECT_EQ(cp437::FromUnicode(U'\u03BC'), 0xE6);  // mu
  EXPECT_EQ(cp437::FromUnicode(U'\u2126'), 0xEA);  // ohm
  // U+007F is refused although code 0x7F exists, because that code shows as U+2302.
  for (char32_t u : {0x0000u, 0x0007u, 0x007Fu, 0x0085u, 0x00C0u, 0x20ACu, 0x1F600u, 0xFFFDu})
    EXPECT_FALSE(cp437::FromUnicode(u)) << std::hex << static_cast<std::uint32_t>(u);
}

TEST(Cp437Test, AsciiStandInsArePrintableAndFaithful) {
  for (int c = 0; c < 256; ++c) {
    char a = cp437::AsciiStandIn(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(a >= 0x20 && a <= 0x7E) << "code " << c;
    if (c >= 0x20 && c < 0x7F) {
      EXPECT_EQ(a, c);
    }
  }
  struct {
    std::uint8_t code;
    char ascii;
  } cases[] = {
      {0xC4, '-'}, {0xB3, '|'}, {0xCD, '='}, {0xBA, '|'}, {0xC9, '+'}, {0xD9, '+'}, {0xC5, '+'},
      {0xB0, '#'}, {0xB1, '#'}, {0xB2, '#'}, {0xDB, '#'}, {0x82, 'e'}, {0x8E, 'A'}, {0xA4, 'n'},
      {0x99, 'O'}, {0x1E, '^'}, {0x1F, 'v'}, {0x10, '>'}, {0x11, '<'}, {0x00, ' '}, {0xFF, ' '},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437::AsciiStandIn(c.code), c.ascii) << "code " << int(c.code);
}

TEST(Cp437Test, BoxDrawingAndAcs) {
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    // Single and double forms share a key, such as q for both 0xC4 and 0xCD, so AcsKey cannot be
    // reversed.
    const bool box = c >= 0xB3 && c <= 0xDA;
    EXPECT_EQ(cp437::IsBoxDrawing(code), box) << "code " << c;
    if (box) {
      EXPECT_NE(cp437::AcsKey(code), 0) << "every box character has a line-drawing form, code " << c;
    }
  }
  struct {
    std::uint8_t code;
    char acs;
  } cases[] = {
      {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'}, {0xDA, 'l'}, {0xC9, 'l'}, {0xBF, 'k'}, {0xBB, 'k'},
      {0xC0, 'm'}, {0xC8, 'm'}, {0xD9, 'j'}, {0xBC, 'j'}, {0xC3, 't'}, {0xCC, 't'}, {0xB4, 'u'}, {0xB9, 'u'},
      {0xC2, 'w'}, {0xCB, 'w'}, {0xC1, 'v'}, {0xCA, 'v'}, {0xC5, 'n'}, {0xCE, 'n'}, {0xB1, 'a'}, {'A', 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437::AcsKey(c.code), c.acs) << "code " << int(c.code);
}

TEST(Cp437Test, TextConversions) {
  const std::string text = "\xC9\xCD\xBB caf\x82 \xB1";
  EXPECT_EQ(cp437::ToUtf8(text), "\u2554\u2550\u2557 caf\u00e9 \u2592");
  EXPECT_EQ(cp437::ToAscii(text), "+=+ cafe #");
  std::string s;
  // 0xD800 is a surrogate, which UTF-8 cannot carry, so it comes out as U+FFFD, the last three
  // bytes EF BF BD.
  for (char32_t u : {0x41u, 0xE9u, 0x2554u, 0x1F600u, 0xD800u}) cp437::AppendUtf8(s, u);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
}  // namespace hs
