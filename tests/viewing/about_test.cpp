/*
 * Checks how the About window is placed, drawn and closed, and what its labels say. The centring
 * function is tested on plain numbers, and the window is then run on screens of several sizes.
 * Events and callbacks are queued before the modal call, and callbacks read the open window while
 * the script runs. Each script has to finish with events that close the window, since the modal
 * call returns only then.
 */
#include "viewing/about.h"

#include <gtest/gtest.h>

#include "support/picture.h"
#include "viewing_fixture.h"
#include "testing/headless_display.h"

namespace hs::testing {
namespace {

TEST(CentreHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  struct Case {
    // The result is half of screen minus size, with ties going to the even number: 50 - 19 = 31
    // gives 15.5 and so 16, while 44 - 19 = 25 gives 12.5 and so 12. A screen smaller than the
    // window can give a negative start: 16 - 19 = -3 gives -1.5 and so -2.
    int screen, size, expected;
  } cases[] = {
      {80, 56, 12}, {25, 19, 3}, {50, 19, 16}, {43, 19, 12}, {44, 19, 12}, {48, 19, 14}, {81, 56, 12}, {83, 56, 14},
      {19, 19, 0},  {18, 19, 0}, {16, 19, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CentreHalfEven(c.screen, c.size), c.expected) << c.screen << " - " << c.size;
}

// A screen size and the corner expected for a window of 19 rows by 56 columns. On 60 by 132 the
// differences are 41 and 76, which give 20.5, rounded to 20, and 38.
struct PlacementCase {
  int rows, cols;
  int top, left;
};

class AboutPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// The window wherever it is centred; OK has the focus.
const char* const kAbout = R"(
╔═══════════════════════ About ════════════════════════╗
║                                                      ║
║              Quillworks  Headsweep v1.0              ║
║  Headsweep v1.0 (c) 2026 Headsweep developers, MIT   ║
║ GNU libc and libstdc++ (c) Free Software Foundation. ║
║                                                      ║
║                   ╔═════════════╗                    ║
║                   ║     OK      ║                    ║
║                   ╚═════════════╝                    ║
║  ┌────────────────────────────────────────────────┐  ║
║  │  Questions, comments and fault reports about   │  ║
║  │  Headsweep are welcome. The manual page says   │  ║
║  │  where to send them, and names the authors and │  ║
║  │  the licence. From a shell, type:              │  ║
║  │      man hdsweep                               │  ║
║  └────────────────────────────────────────────────┘  ║
║            Manual page:    hdsweep(1)                ║
║            See section:    REPORTING BUGS            ║
╚══════════════════════════════════════════════════════╝
)";

TEST_P(AboutPlacementTest, CentredOnTheScreen) {
  const PlacementCase& c = GetParam();
  HeadlessDisplay display({c.rows, c.cols});
  Toolkit tk{display};
  About about(tk);
  std::string shot, inks;
  display.Then([&] {
    EXPECT_EQ(about.self().Top(), c.top);
    EXPECT_EQ(about.self().Left(), c.left);
    shot = support::Picture(display.grid(), c.top, c.left, 19, 56);
    // Positions are offsets from the expected corner, so one table serves every screen size. The
    // last two values are foreground and background.
    const support::Ink table[] = {
        {"title bar", c.top, c.left + 10, 15, tk.Scheme(scheme::kTitleBack)},
        {"banner", c.top + 2, c.left + 20, 4, 7},
        {"author line", c.top + 3, c.left + 20, 14, 7},
        {"run-time line", c.top + 4, c.left + 20, 0, 7},
        {"support text", c.top + 10, c.left + 6, 1, 7},
        {"manual page label", c.top + 16, c.left + 14, 0, 7},
        {"manual page", c.top + 16, c.left + 30, 15, 7},
    };
    inks = support::WrongInks(display.grid(), table);
  });
  display.Key(key::kEscape);
  about.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(shot, kAbout);
  EXPECT_EQ(inks, "");
}

INSTANTIATE_TEST_SUITE_P(Screens, AboutPlacementTest,
                         ::testing::Values(PlacementCase{25, 80, 3, 12}, PlacementCase{43, 80, 12, 12},
                                           PlacementCase{50, 80, 16, 12}, PlacementCase{60, 132, 20, 38}));

// name becomes part of the test name, where googletest accepts only letters, digits and
// underscores, hence "AltO".
struct CloseCase {
  const char* name;
  std::vector<InputEvent> events;
};

class AboutCloseTest : public ViewingTest, public ::testing::WithParamInterface<CloseCase> {};

// The click case uses column 40, which lies on the OK button: it is 15 wide and starts at screen
// column 12 + 1 + 19 = 32.
TEST_P(AboutCloseTest, Closes) {
  for (const InputEvent& e : GetParam().events) display.Event(e);
  ShowAbout(tk);
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(tk.TopForm(), nullptr);
}

// cmdOk sits at interior row 5, column 19 of the window at row 3, column 12: its middle row is
// screen row 3 + 1 + 5 + 1.
INSTANTIATE_TEST_SUITE_P(
    Ways, AboutCloseTest,
    ::testing::Values(CloseCase{"Esc", {InputEvent::Key(key::kEscape, 0, 27)}},
                      CloseCase{"AltO", {InputEvent::Alt('o')}},
                      CloseCase{"Click",
                                {InputEvent::Mouse(10, 40, MouseButton::kLeft, true),
                                 InputEvent::Mouse(10, 40, MouseButton::kLeft, false)}}),
    [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

TEST_F(ViewingTest, AboutIgnoresOtherKeys) {
  About about(tk);
  bool open = false;
  // open is read before Escape is taken, so it stays false if x or Tab has already closed the
  // window.
  display.Type("x").Key(key::kTab).Then([&] { open = about.loaded(); }).Key(key::kEscape);
  about.ShowModal();
  EXPECT_TRUE(open);
  EXPECT_TRUE(display.ScriptDone());
}

TEST_F(ViewingTest, AboutTextsFitTheirLabels) {
  About about(tk);
  std::vector<std::string> support;
  display.Then([&] {
    for (auto& c : about.controls()) {
      if (c->kind() != Kind::kLabel) continue;
      int room = c->InnerWidth();
      // size counts bytes, which matches screen columns as long as a caption uses one byte per
      // character.
      for (const std::string& line : SplitLines(c->Caption()))
        EXPECT_LE(static_cast<int>(line.size()), room) << c->name() << ": " << line;
    }
    // The two notices span the interior: centred, each keeps a blank from the frame on both sides
    // (the window's interior is columns 13 to 66 of an 80-column screen, rows 4 on).
    for (int row : {4 + 2, 4 + 3}) {
      // The 54 columns are the window's width of 56 less its two borders.
      const std::string inside = display.Row(row, 13, 54);
      EXPECT_EQ(inside.front(), ' ') << "row " << row << ": " << inside;
      EXPECT_EQ(inside.back(), ' ') << "row " << row << ": " << inside;
      EXPECT_NE(inside.find("(c)"), std::string::npos) << "row " << row << ": " << inside;
    }
    EXPECT_EQ(about.Ctl("lblBanner").Caption(), "Quillworks  Headsweep v1.0");
    EXPECT_EQ(about.self().Caption(), "About");
    support = SplitLines(about.Ctl("lblSupport").Caption());
  });
  display.Key(key::kEscape);
  about.ShowModal();
  // ASSERT and not EXPECT, because the checks below index up to support[4].
  ASSERT_EQ(support.size(), 5u);
  // Blanks at 0 and 1 and none at 2 fix the indent of the prose at exactly two; the command line
  // after it is held to six in the same way.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(support[static_cast<std::size_t>(i)].substr(0, 2), "  ");
    EXPECT_NE(support[static_cast<std::size_t>(i)][2], ' ');
  }
  EXPECT_EQ(support[4].substr(0, 6), "      ");
  EXPECT_NE(support[4][6], ' ');
}

// Every way to reach the authors that the window names is one a user can act on: the manual
// page. No host, mailbox or address that nobody answers.
TEST_F(ViewingTest, AboutNamesOnlyContactsThatExist) {
  About about(tk);
  std::string all;
  display.Then([&] {
    // The line break keeps the end of one caption and the start of the next from forming a match
    // that neither holds.
    for (auto& c : about.controls()) all += c->Caption() + "\n";
  });
  display.Key(key::kEscape);
  about.ShowModal();
  EXPECT_NE(all.find("man hdsweep"), std::string::npos) << all;
  EXPECT_NE(all.find("REPORTING BUGS"), std::string::npos) << all;
  for (const char* invented : {"example.", "@", "http", "www.", "P.O.", "Box "})
    EXPECT_EQ(all.find(invented), std::string::npos) << invented << " in:\n" << all;
}

}  // namespace
}  // namespace hs::testing
