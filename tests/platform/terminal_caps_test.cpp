// What the display takes from the terminal and the environment: colours folded to what the
// terminal has, the line-drawing set under UTF-8, and ESCDELAY.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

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
      // The menu bar, key line and info bar: black on light blue, and the red access letters in
      // them, on the same cyan.
      {8, 0, 9, {kBlack, kCyan, false}},
      {8, 4, 9, {kRed, kCyan, false}},  // reads better than on a PC: kept
      {8, 1, 9, {kBlue, kCyan, false}},
      {8, 15, 9, {kBlack, kCyan, false}},  // white would fade on cyan: black, as the bar's text
      {8, 0, 11, {kBlack, kCyan, false}},
      {8, 15, 11, {kGrey, kCyan, true}},  // as faint on a PC: kept
      {8, 0, 10, {kBlack, kGreen, false}},
      {8, 0, 12, {kBlack, kBrown, false}},  // black on red is too dark
      {8, 15, 12, {kGrey, kBrown, true}},
      {8, 0, 13, {kBlack, kMagenta, false}},
      {8, 0, 14, {kBlack, kBrown, false}},
      {8, 0, 15, {kBlack, kGrey, false}},
      {8, 0, 8, {kBlack, kGrey, false}},  // dark grey has no hue to keep
      {8, 15, 8, {kBlack, kGrey, false}},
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

// A background folds by itself, so an area keeps one colour under whatever text it holds (no
// patch under an access letter), and no text reads worse than on a PC or below 3:1.
TEST(FoldColoursTest, EightColoursFoldByAreaAndKeepTheContrast) {
  auto dos = [](int ansi, bool bold) { return ((ansi & ~5) | ((ansi & 1) << 2) | ((ansi & 4) >> 2)) + (bold ? 8 : 0); };
  for (int bg = 0; bg < 16; ++bg) {
    const int area = FoldColours(8, 0, bg).bg;
    for (int fg = 0; fg < 16; ++fg) {
      const ShownColours shown = FoldColours(8, fg, bg);
      EXPECT_EQ(shown.bg, area) << fg << " on " << bg;
      if (bg & 8) {
        EXPECT_GE(VgaContrast(dos(shown.fg, shown.bold), dos(shown.bg, false)), std::min(3.0, VgaContrast(fg, bg)) - 1e-9)
            << fg << " on " << bg;
      }
    }
  }
}

TEST(PaletteTest, VgaColoursAsTheTerminalGetsThem) {
  EXPECT_EQ(VgaRgb(0), 0x000000u);
  EXPECT_EQ(VgaRgb(1), 0x0000AAu);
  EXPECT_EQ(VgaRgb(6), 0xAA5500u) << "brown, not dark yellow";
  EXPECT_EQ(VgaRgb(7), 0xAAAAAAu);
  EXPECT_EQ(VgaRgb(8), 0x555555u);
  EXPECT_EQ(VgaRgb(9), 0x5555FFu);
  EXPECT_EQ(VgaRgb(14), 0xFFFF55u);
  EXPECT_EQ(VgaRgb(15), 0xFFFFFFu);
  // Nearest cube or grey-ramp entries; never 0-15, which the terminal's theme decides.
  EXPECT_EQ(NearestCubeEntry(0xAAAAAA), 248);  // grey #A8A8A8
  EXPECT_EQ(NearestCubeEntry(0x0000AA), 19);   // #0000AF
  EXPECT_EQ(NearestCubeEntry(0x000000), 16);
  EXPECT_EQ(NearestCubeEntry(0xFFFFFF), 231);
  EXPECT_EQ(NearestCubeEntry(0x555555), 240);  // grey #585858
  EXPECT_EQ(NearestCubeEntry(0xAA5500), 130);  // #AF5F00
  // Every entry weighed against every colour on a grid that holds the levels' midpoints, where
  // two entries are equally near and the lower number wins.
  auto entry_rgb = [](int i) {
    const int cube[6] = {0, 95, 135, 175, 215, 255};
    if (i >= 232) return std::array<int, 3>{8 + 10 * (i - 232), 8 + 10 * (i - 232), 8 + 10 * (i - 232)};
    return std::array<int, 3>{cube[(i - 16) / 36], cube[(i - 16) / 6 % 6], cube[(i - 16) % 6]};
  };
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      for (int b = 0; b < 256; b += 5) {
        int best = 16;
        long best_d = -1;
        for (int i = 16; i < 256; ++i) {
          const std::array<int, 3> e = entry_rgb(i);
          const long d = long(e[0] - r) * (e[0] - r) + long(e[1] - g) * (e[1] - g) + long(e[2] - b) * (e[2] - b);
          if (best_d < 0 || d < best_d) best = i, best_d = d;
        }
        ASSERT_EQ(NearestCubeEntry(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b)), best)
            << r << "," << g << "," << b;
      }
    }
  }

  TerminalCaps c;
  c.sgr0 = "\x1b[m";
  c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  c.colors = 16;
  struct {
    Palette palette;
    std::string fg_grey, bg_blue;  // ANSI 7 and 4: DOS light grey and blue
  } cases[] = {
      {Palette::kTerminal, "37", "44"},
      {Palette::kCube256, "38;5;248", "48;5;19"},
      {Palette::kDirect, "38;2;170;170;170", "48;2;0;0;170"},
  };
  for (const auto& k : cases) {
    TerminalCaps caps = c;
    caps.palette = k.palette;
    DeriveSgr(caps);
    EXPECT_EQ(caps.fg_param[7], k.fg_grey);
    EXPECT_EQ(caps.bg_param[4], k.bg_blue);
  }
  // Without plain SGR the VGA colours cannot be sent: the terminal's own are used.
  TerminalCaps odd = c;
  odd.setaf = "\x1b[3%p1%d;1m\x1b[z";
  odd.palette = Palette::kCube256;
  DeriveSgr(odd);
  EXPECT_EQ(odd.palette, Palette::kTerminal);
}

TEST(PaletteTest, ChosenFromTheTerminalAndTheSetting) {
  struct {
    int colors;
    bool rgb;
    const char* colorterm;
    const char* setting;
    Palette palette;
  } cases[] = {
      {256, false, nullptr, nullptr, Palette::kCube256},
      {256, false, "truecolor", nullptr, Palette::kDirect},
      {256, false, "24bit", nullptr, Palette::kDirect},
      {256, true, nullptr, nullptr, Palette::kDirect},
      {0x1000000, false, nullptr, nullptr, Palette::kDirect},
      {256, false, "truecolor", "terminal", Palette::kTerminal},
      {256, false, nullptr, "vga", Palette::kCube256},
      {16, false, nullptr, nullptr, Palette::kTerminal},
      {8, false, "truecolor", nullptr, Palette::kTerminal},
      {-1, false, "truecolor", nullptr, Palette::kTerminal},  // no colours at all
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChoosePalette(c.colors, c.rgb, c.colorterm, c.setting), c.palette)
        << c.colors << " " << c.rgb << " " << (c.colorterm ? c.colorterm : "-") << " " << (c.setting ? c.setting : "-");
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
