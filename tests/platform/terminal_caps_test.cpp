// What the display takes from the terminal and the environment: colours folded to what the
// terminal has, the line-drawing set under UTF-8, and ESCDELAY.
#include <gtest/gtest.h>

#include "platform/terminal/input_decoder.h"
#include "platform/terminal/terminal_caps.h"

namespace hs {
namespace {

// ANSI numbers, as the terminal gets them.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kBrown = 3, kBlue = 4, kMagenta = 5, kCyan = 6, kGrey = 7;

TEST(FoldColoursTest, EightColoursKeepTextReadable) {
  struct {
    int colors, fg, bg;  // DOS numbers in
    ShownColours shown;
  } cases[] = {
      // The menu bar, key line and info bar: black or white on light blue.
      {8, 0, 9, {kBlack, kCyan, false}},
      {8, 15, 9, {kGrey, kBlue, true}},
      {8, 1, 9, {kBlue, kCyan, false}},  // blue text never on blue
      {8, 0, 11, {kBlack, kCyan, false}},
      {8, 15, 11, {kGrey, kBlue, true}},  // white on cyan is too faint
      {8, 0, 10, {kBlack, kGreen, false}},
      {8, 0, 12, {kBlack, kBrown, false}},  // black on red is too dark
      {8, 15, 12, {kGrey, kRed, true}},
      {8, 0, 13, {kBlack, kMagenta, false}},
      {8, 0, 14, {kBlack, kBrown, false}},
      {8, 0, 15, {kBlack, kGrey, false}},
      {8, 0, 8, {kBlack, kGrey, false}},  // dark grey has no hue to keep
      {8, 15, 8, {kGrey, kBlack, true}},
      // Dark backgrounds stay; a bright foreground is bold.
      {8, 14, 1, {kBrown, kBlue, true}},
      {8, 0, 7, {kBlack, kGrey, false}},
      {8, 4, 7, {kRed, kGrey, false}},
      // Sixteen colours are shown as they are.
      {16, 0, 9, {kBlack, 8 + kBlue, false}},
      {16, 14, 1, {8 + kBrown, kBlue, false}},
      {16, 15, 12, {8 + kGrey, 8 + kRed, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FoldColours(c.colors, c.fg, c.bg), c.shown) << c.colors << " colours, " << c.fg << " on " << c.bg;
}

TEST(Utf8LineDrawingTest, AsNcursesDecides) {
  struct {
    const char* env;
    std::optional<int> u8;
    const char* term;
    bool shows;
  } cases[] = {
      {nullptr, std::nullopt, "xterm-256color", true},
      {nullptr, 1, "tmux-256color", false},
      {nullptr, 1, "screen", false},
      {nullptr, 0, "xterm", true},
      {nullptr, std::nullopt, "linux", false},  // an entry without U8 still names the console
      {"1", std::nullopt, "xterm-256color", false},
      {"0", 1, "tmux-256color", true},  // the override wins either way
      {"", std::nullopt, "xterm-256color", false},
      {"yes", std::nullopt, "xterm-256color", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8LineDrawing(c.env, c.u8, c.term), c.shows)
        << (c.env ? c.env : "unset") << " " << c.u8.value_or(-1) << " " << c.term;
}

TEST(EscDelayTest, MillisecondsOrTheDefault) {
  using std::chrono::milliseconds;
  struct {
    const char* env;
    milliseconds delay;
  } cases[] = {
      {nullptr, milliseconds(25)}, {"", milliseconds(25)},  {"100", milliseconds(100)}, {"0", milliseconds(0)},
      {"-5", milliseconds(25)},    {"50ms", milliseconds(25)}, {" 50", milliseconds(25)},
      {"99999999999", milliseconds(25)},
  };
  for (const auto& c : cases) EXPECT_EQ(InputDecoder::EscDelay(c.env), c.delay) << (c.env ? c.env : "unset");
}

TEST(EscDelayTest, ALoneEscWaitsThatLong) {
  using std::chrono::milliseconds;
  const InputDecoder::TimePoint t0{};
  InputDecoder d(milliseconds(300));
  d.Feed("\x1b", t0);
  EXPECT_EQ(d.Deadline(), t0 + milliseconds(300));
  EXPECT_TRUE(d.Take(t0 + milliseconds(299)).empty()) << "still maybe the start of a sequence";
  d.Feed("[A", t0 + milliseconds(200));
  const auto events = d.Take(t0 + milliseconds(200));
  ASSERT_EQ(events.size(), 1u) << "a slow link's arrow key stays whole";
  EXPECT_EQ(events[0].code, key::kUp);
  d.Feed("\x1b", t0 + milliseconds(1000));
  ASSERT_EQ(d.Take(t0 + milliseconds(1300)).size(), 1u);
}

}  // namespace
}  // namespace hs
