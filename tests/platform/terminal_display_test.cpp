// The full-screen display on one terminal: what small changes cost, cursor moves, a terminal
// too small for the screen, input as events, and a terminal that has gone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "display_fixture.h"

namespace hs {
namespace {

using namespace display_test;

TEST(TerminalDisplayTest, SmallChangesSendOnlyThemselves) {
  DisplayOnPty d(kOwnColours);
  Grid g = WindowGrid();
  d.display->Present(g, std::nullopt);
  const std::string first = d.Replay();
  EXPECT_LT(first.size(), 2000u) << "a full frame should not cost a byte per cell and more";

  d.display->Present(g, std::nullopt);
  EXPECT_EQ(d.Replay(), "") << "an unchanged grid sends nothing";

  g.Text(8, 13, "Elapsed: 1 s", 0, 7);
  d.display->Present(g, std::nullopt);
  const std::string label = d.Replay();
  EXPECT_EQ(Compare(d.term, g, kOwnColours), "");
  EXPECT_LE(label.size(), 12u) << "one changed character: a move and the character";
  EXPECT_EQ(label.find("\x1b[m"), std::string::npos) << "no attribute reset after an update";
  EXPECT_EQ(label.find("\x1b[0"), std::string::npos) << "no attribute reset after an update";

  // A label in other colours: the move, one SGR and the text.
  g.Text(12, 13, "Drive B", 14, 4);
  d.display->Present(g, std::nullopt);
  const std::string coloured = d.Replay();
  EXPECT_EQ(Compare(d.term, g, kOwnColours), "");
  EXPECT_LE(coloured.size(), 8u + 8u + 7u) << coloured;
}

TEST(TerminalDisplayTest, EveryCursorMotionLandsRight) {
  // Each change is one cell, reached from where the previous one left the cursor, so every
  // kind of move gets used: back one, back to column 0, down a line, forward, absolute.
  struct {
    int row, col;
  } steps[] = {{8, 40}, {8, 39}, {8, 37}, {8, 1}, {8, 0}, {9, 0}, {9, 6}, {9, 2}, {9, 1}, {20, 70}, {0, 0},
               {24, 79}, {24, 78}, {0, 1}, {1, 0}, {1, 79}, {2, 0}};
  DisplayOnPty d(kOwnColours);
  Grid g = WindowGrid();
  d.display->Present(g, std::nullopt);
  d.Replay();
  std::uint8_t ch = 'a';
  for (const auto& s : steps) {
    g.Put(s.row, s.col, ch++, 14, 4);
    d.display->Present(g, std::nullopt);
    d.Replay();
    ASSERT_EQ(Compare(d.term, g, kOwnColours), "") << "after the change at " << s.row << "," << s.col;
    ASSERT_FALSE(d.term.scrolled);
  }
}

TEST(TerminalDisplayTest, TooSmallTerminalShowsNoticeThenTheGrid) {
  DisplayOnPty d(kConfigs[0], 20, 60);
  EXPECT_EQ(d.display->GetSize(), (Size{20, 60})) << "the real size, not a clamped one";
  d.display->Present(WindowGrid(), std::nullopt);
  d.Replay();
  std::string screen;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 60; ++c) screen.push_back(static_cast<char>(d.term.at(r, c).ch));
  EXPECT_NE(screen.find("Please enlarge the terminal to at least 80 x 24"), std::string::npos);
  EXPECT_NE(screen.find("(now 60 x 20)"), std::string::npos);
  EXPECT_EQ(screen.find("Cleaning"), std::string::npos) << "no part of the grid";
  d.display->Present(WindowGrid(), std::nullopt);
  EXPECT_EQ(d.Replay(), "") << "the notice is drawn once, not per frame";
}

TEST(TerminalDisplayTest, WaitDeliversDecodedInput) {
  DisplayOnPty d(kConfigs[0]);
  EXPECT_EQ(d.display->Wait(std::chrono::milliseconds(0)).type, InputEvent::Type::kNone);
  d.Type("\x1b[A\xc3\xa9\x1b[<0;5;3M\x03");
  InputEvent up = d.display->Wait(std::nullopt);
  EXPECT_EQ(up.type, InputEvent::Type::kKey);
  EXPECT_EQ(up.code, key::kUp);
  InputEvent e_acute = d.display->Wait(std::nullopt);
  EXPECT_EQ(e_acute.ch, 0x82);
  InputEvent click = d.display->Wait(std::nullopt);
  EXPECT_EQ(click.type, InputEvent::Type::kMouse);
  EXPECT_EQ(click.row, 2);
  EXPECT_EQ(click.col, 4);
  EXPECT_TRUE(click.pressed);
  InputEvent ctrl_c = d.display->Wait(std::nullopt);
  EXPECT_EQ(ctrl_c.code, 'C') << "without signal handling Ctrl+C is a key";
  EXPECT_EQ(ctrl_c.shift, shift::kCtrl);
  EXPECT_EQ(d.display->Wait(std::chrono::milliseconds(0)).type, InputEvent::Type::kNone);
}

TEST(TerminalDisplayTest, ClosedTerminalEndsInput) {
  DisplayOnPty d(kConfigs[0]);
  close(d.pty.master);
  d.pty.master = -1;
  EXPECT_EQ(d.display->Wait(std::nullopt).type, InputEvent::Type::kEnd);
  EXPECT_EQ(d.display->Wait(std::nullopt).type, InputEvent::Type::kEnd) << "and stays ended";
  d.display->Present(WindowGrid(), std::nullopt);  // must not block or crash on a dead terminal
}

}  // namespace
}  // namespace hs
