// Where windows sit on the screen: centring rules, maximized windows whose bottom rows follow
// the height, and both kept up after the terminal changes size.
#include <gtest/gtest.h>

#include "support/picture.h"
#include "testing/headless_display.h"
#include "toolkit/toolkit.h"

namespace hs {
namespace {

using support::Picture;

struct CentringCase {
  const char* name;
  Size screen;
  const char* flags;
  int top;  // first row of the picture
  const char* picture;
};

class CentringTest : public ::testing::TestWithParam<CentringCase> {};

TEST_P(CentringTest, FormSitsInTheMiddleOfTheRealScreen) {
  const CentringCase& c = GetParam();
  HeadlessDisplay display(c.screen);
  Toolkit tk(display);
  const ControlSpec spec[] = {
      // Placed at the top left by its description; the rule overrides that.
      {Kind::kForm, "Box", -1, nullptr, 0, 0, 5, 12, "Box", 0, 7, c.flags},
      {Kind::kLabel, "lbl", -1, "Box", 1, 0, 1, 10, "middle", 0, 7, "align=center"},
  };
  Form f(tk, spec);
  display.Then([&] {
    EXPECT_EQ(Picture(display.grid(), c.top, 33, 8, 14), c.picture);
    EXPECT_EQ(display.grid().at(c.top, 33).bg, tk.Scheme(scheme::kDesktop));
    f.Unload();
  });
  f.ShowModal();
}

// 24 - 5 leaves 19 rows: half down puts the form on row 9, half to even on row 10.
INSTANTIATE_TEST_SUITE_P(
    Rules, CentringTest,
    ::testing::Values(CentringCase{"HalfDownAt80x24", {24, 80}, "center", 8, R"(

 ╔══ Box ═══╗
 ║          ║
 ║  middle  ║
 ║          ║
 ╚══════════╝


)"},
                      CentringCase{"HalfEvenAt80x24", {24, 80}, "center=even", 8, R"(


 ╔══ Box ═══╗
 ║          ║
 ║  middle  ║
 ║          ║
 ╚══════════╝

)"},
                      CentringCase{"HalfEvenAt80x50", {50, 80}, "center=even", 21, R"(

 ╔══ Box ═══╗
 ║          ║
 ║  middle  ║
 ║          ║
 ╚══════════╝


)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Described for 10 rows; the text box grows with the height and the rows below it stay at the bottom.
const ControlSpec kFull[] = {
    {Kind::kForm, "Full", -1, nullptr, 0, 0, 10, 80, "Full", 0, 7, "maximized border=single"},
    {Kind::kTextBox, "txt", -1, "Full", 0, 0, 5, 20, "", 0, 7, "multiline scrollbar locked border=single tab=0 anchor=stretch"},
    {Kind::kButton, "cmd", -1, "Full", 5, 0, 3, 10, "&Exit", -1, 7, "tab=1 anchor=bottom"},
    {Kind::kLabel, "keys", -1, "Full", 6, 12, 1, 12, "keys", 15, 1, "align=center anchor=bottom"},
};

constexpr const char* kFullBottom = R"(
││line 59          ▼│
│└──────────────────┘
│┌────────┐
││  Exit  │      keys
│└────────┘
└──────────────────────────
)";

class MaximizedTest : public ::testing::TestWithParam<Size> {};

TEST_P(MaximizedTest, BottomRowsStayAtTheBottomOfAnyHeight) {
  Size screen = GetParam();
  HeadlessDisplay display(screen);
  Toolkit tk(display);
  Form f(tk, kFull);
  std::string text;
  for (int i = 0; i < 60; ++i) text += "\r\nline " + std::to_string(i);
  f.Ctl("txt").SetText(text);
  display.Then([&] {
    // Every row between the top border and the buttons shows a line of the text.
    EXPECT_EQ(Picture(display.grid(), 1, 0, 2, 10), "\n│┌────────\n││\n");
    EXPECT_EQ(display.Row(screen.rows - 6, 2, 8), "line " + std::to_string(screen.rows - 9) + " ");
  });
  display.Key(key::kEnd).Then([&] {
    EXPECT_EQ(Picture(display.grid(), screen.rows - 6, 0, 6, 27), kFullBottom);
    EXPECT_EQ(display.grid().at(screen.rows - 3, 14).bg, 1);
    f.Unload();
  });
  f.ShowModal();
}

INSTANTIATE_TEST_SUITE_P(Heights, MaximizedTest, ::testing::Values(Size{24, 80}, Size{25, 80}, Size{50, 80}),
                         [](const auto& info) { return std::to_string(info.param.rows) + "Rows"; });

// A centred main window with a message window over it, and a maximized window below both.
TEST(ResizeTest, EveryWindowKeepsItsRuleOnTheNewSize) {
  HeadlessDisplay display({24, 80});
  Toolkit tk(display);
  const ControlSpec main_spec[] = {{Kind::kForm, "Main", -1, nullptr, 0, 0, 10, 40, "Main", 0, 7, "center"}};
  Form full(tk, kFull);
  Form main(tk, main_spec);
  full.Show();
  main.Show();
  display.Then([&] {
    tk.MessageBox("Hello", Buttons::kOk, "Note");
    main.Unload();
    full.Unload();
  });
  display.Then([&] { display.Resize({40, 100}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  display.Then([&] {
    // Both centred again, so the message window still sits in the middle of the main window.
    EXPECT_EQ(Picture(display.grid(), 14, 29, 12, 42), R"(

 ╔════════════════ Main ════════════════╗
 ║   ╔════════════ Note ════════════╗   ║
 ║   ║                              ║   ║
 ║   ║  Hello                       ║   ║
 ║   ║                              ║   ║
 ║   ║         ╔══════════╗         ║   ║
 ║   ║         ║    OK    ║         ║   ║
 ║   ║         ╚══════════╝         ║   ║
 ║   ╚══════════════════════════════╝   ║
 ╚══════════════════════════════════════╝

)");
    EXPECT_EQ(display.grid().at(16, 50).bg, tk.Scheme(scheme::kTitleBack));
    EXPECT_EQ(display.Row(40 - 3, 2, 8), "  Exit  ");
  });
  display.Key(key::kEnter);
  tk.Run();
  EXPECT_TRUE(display.ScriptDone());
}

}  // namespace
}  // namespace hs
