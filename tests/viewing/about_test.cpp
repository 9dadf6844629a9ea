#include "viewing/about.h"

#include <gtest/gtest.h>

#include "viewing_fixture.h"
#include "testing/headless_display.h"

namespace hs::testing {
namespace {

TEST(CentreHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  struct Case {
    int screen, size, expected;
  } cases[] = {
      {80, 56, 12}, {25, 19, 3}, {50, 19, 16}, {43, 19, 12}, {44, 19, 12}, {48, 19, 14}, {81, 56, 12}, {83, 56, 14},
      {19, 19, 0},  {18, 19, 0}, {16, 19, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CentreHalfEven(c.screen, c.size), c.expected) << c.screen << " - " << c.size;
}

struct PlacementCase {
  int rows, cols;
  int top, left;
};

class AboutPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(AboutPlacementTest, CentredOnTheScreen) {
  const PlacementCase& c = GetParam();
  HeadlessDisplay display({c.rows, c.cols});
  Toolkit tk{display};
  About about(tk);
  display.Then([&] {
    EXPECT_EQ(about.self().Top(), c.top);
    EXPECT_EQ(about.self().Left(), c.left);
    // The double border's corners, 19 rows by 56 columns.
    EXPECT_EQ(display.grid().at(c.top, c.left).ch, 0xC9);
    EXPECT_EQ(display.grid().at(c.top + 18, c.left + 55).ch, 0xBC);
    EXPECT_NE(display.Row(c.top, c.left, 56).find("About"), std::string::npos);
  });
  display.Key(key::kEscape);
  about.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
}

INSTANTIATE_TEST_SUITE_P(Screens, AboutPlacementTest,
                         ::testing::Values(PlacementCase{25, 80, 3, 12}, PlacementCase{43, 80, 12, 12},
                                           PlacementCase{50, 80, 16, 12}, PlacementCase{60, 132, 20, 38}));

struct CloseCase {
  const char* name;
  std::vector<InputEvent> events;
};

class AboutCloseTest : public ViewingTest, public ::testing::WithParamInterface<CloseCase> {};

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
      for (const std::string& line : SplitLines(c->Caption()))
        EXPECT_LE(static_cast<int>(line.size()), room) << c->name() << ": " << line;
    }
    EXPECT_EQ(about.Ctl("lblBanner").Caption(), "Quillworks  Headsweep v1.0");
    EXPECT_EQ(about.self().Caption(), "About");
    support = SplitLines(about.Ctl("lblSupport").Caption());
  });
  display.Key(key::kEscape);
  about.ShowModal();
  ASSERT_EQ(support.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(support[static_cast<std::size_t>(i)].substr(0, 2), "  ");
    EXPECT_NE(support[static_cast<std::size_t>(i)][2], ' ');
  }
  EXPECT_EQ(support[4].substr(0, 6), "      ");
  EXPECT_NE(support[4][6], ' ');
}

}  // namespace
}  // namespace hs::testing
