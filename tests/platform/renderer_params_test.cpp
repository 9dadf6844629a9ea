// Capability strings the renderer fills in itself: plain moves, and the repeat capability.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/terminal/render_pass.h"
#include "platform/terminal/terminal_caps.h"

namespace hs {
namespace {

// Moves are expanded without the full evaluator where the capability is plain; what comes
// out must be what the evaluator makes of it, and anything else is left to the evaluator.
TEST(RendererTest, PlainCapabilitiesExpandAsTheInterpreterDoes) {
  const char* const plain[] = {"\x1b[%i%p1%d;%p2%dH", "\x1b[%p1%dC", "\x1b[%i%p1%dG", "\x1b[%p1%dX", "%p2%d,%p1%d%%"};
  for (const char* cap : plain)
    for (const auto& [a, b] : {std::pair{0, 0}, {1, 9}, {9, 10}, {24, 79}, {199, 1000}}) {
      std::string out;
      ASSERT_TRUE(render::PlainParams(cap, a, b, out)) << cap;
      EXPECT_EQ(out, ExpandParams(cap, {a, b})) << cap << " " << a << "," << b;
    }
  std::string out;
  for (const char* cap : {"\x1b[%p1%{1}%-%db", "\x1b[%p1%c", "\x1b[%p1%dC$<5>", "\x1b[%p1%02dH", "\x1b[%"})
    EXPECT_FALSE(render::PlainParams(cap, 3, 4, out)) << cap;
}

TEST(RendererTest, RepeatNeedsTheCharacterFirstInTheCapability) {
  EXPECT_EQ(RepeatAfterGlyph("%p1%c\x1b[%p2%{1}%-%db"), "\x1b[%p1%{1}%-%db");
  EXPECT_EQ(RepeatAfterGlyph(""), "");
  EXPECT_EQ(RepeatAfterGlyph("\x1b[%p2%db%p1%c"), "") << "the character after the count";
  EXPECT_EQ(RepeatAfterGlyph("%p1%c\x1b[%p2%d;%p1%db"), "") << "the character named again";
}

}  // namespace
}  // namespace hs
