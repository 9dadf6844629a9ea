// Drawing: the form's borders, caption, menu bar and controls, each drop-down, and a form that
// follows the screen's size.
#include <gtest/gtest.h>

#include "support/picture.h"
#include "toolkit_fixture.h"

namespace hs {
namespace {

// Double border with the caption centred in the active title bar, the menu bar on the first
// inner row, the frame with its caption, buttons of height 3 with centred captions, a bordered
// centred label, a text box and a scroll bar, a label with its own background; the focused
// button outside the interior is clipped away entirely.
TEST_F(ToolkitTest, RendersBordersCaptionMenuAndControls) {
  Form f(tk, kDemo);
  Wire(f);
  std::string shot, inks;
  display.Then([&] {
    shot = support::Picture(display.grid(), 2, 10, 21, 62);
    const support::Ink table[] = {
        {"title bar", 2, 30, 15, tk.Scheme(scheme::kTitleBack)},
        {"menu access letter", 3, 12, tk.Scheme(scheme::kMenuAccess), tk.Scheme(scheme::kMenuBack)},
        {"menu title", 3, 13, tk.Scheme(scheme::kMenuText), tk.Scheme(scheme::kMenuBack)},
        {"button access letter", 6, 19, tk.Scheme(scheme::kAccess), 7},
        {"button caption", 6, 20, 0, 7},
        {"label in its own colour", 6, 45, 5, 7},
        {"text box", 12, 13, 0, 7},
        {"label with its own background", 20, 30, 0, 9},
    };
    inks = support::WrongInks(display.grid(), table);
    EXPECT_FALSE(display.cursor().has_value());
  });
  display.Key(key::kF10);
  f.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(log, std::vector<std::string>{"quit"});
  EXPECT_EQ(shot, R"(
╔═════════════════ Demo Window ══════════════════╗
║ File  Help                                     ║
║ ┌─ Group ────────────────────────────────────┐ ║
║ │ ┌──────────┐ ┌──────────┐  ┌────────┐      │ ║
║ │ │    Go    │ │   Stop   │  │   Hi   │      │ ║
║ │ └──────────┘ └──────────┘  └────────┘      │ ║
║ │                                            │ ║
║ └────────────────────────────────────────────┘ ║
║                                                ║
║ ┌──────────────────┐         ▲                 ║
║ │Routine           │         ■                 ║
║ └──────────────────┘         ▼                 ║
║                                                ║
║                                                ║
║                                                ║
║                                                ║
║                                                ║
║                                                ║
║                  centred keys                  ║
╚════════════════════════════════════════════════╝

)");
  EXPECT_EQ(inks, "");
}

// Each drop-down below its title: a hidden item leaves no row, shortcuts sit right-aligned
// inside the frame.
TEST_F(ToolkitTest, EachDropDownShowsItsShownItemsInsideItsFrame) {
  struct Case {
    char access;
    const char* picture;  // the form's first six rows
  };
  const Case cases[] = {
      {'f', R"(
╔═════════════════ Demo Window ══════════════════╗
║ File  Help                                     ║
║┌───────────┐─────────────────────────────────┐ ║
║│ Open   F2 │─┐ ┌──────────┐  ┌────────┐      │ ║
║│ Quit  F10 │ │ │   Stop   │  │   Hi   │      │ ║
║└───────────┘─┘ └──────────┘  └────────┘      │ ║
)"},
      {'h', R"(
╔═════════════════ Demo Window ══════════════════╗
║ File  Help                                     ║
║ ┌─ Gr┌───────┐───────────────────────────────┐ ║
║ │ ┌──│ About │ ┌──────────┐  ┌────────┐      │ ║
║ │ │  └───────┘ │   Stop   │  │   Hi   │      │ ║
║ │ └──────────┘ └──────────┘  └────────┘      │ ║
)"},
  };
  for (const Case& c : cases) {
    Form f(tk, kDemo);
    Wire(f);
    std::string shot;
    display.Alt(c.access).Then([&] { shot = support::Picture(display.grid(), 2, 10, 6, 50); });
    display.Key(key::kEscape).Key(key::kF10);
    f.ShowModal();
      EXPECT_EQ(shot, c.picture) << c.access;
    EXPECT_TRUE(display.ScriptDone());
  }
}

TEST_F(ToolkitTest, ResizeFollowsTheScreenButNeverBelowTheMinimum) {
  const ControlSpec viewer[] = {
      {Kind::kForm, "View", -1, nullptr, 0, 0, 21, 80, "View", 0, 7, "border=single maximized"},
  };
  Form f(tk, viewer);
  display.Then([&] { display.Resize({50, 100}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  display.Then([&] {
    EXPECT_EQ(f.self().Height(), 50);
    EXPECT_EQ(f.self().Width(), 100);
  });
  display.Then([&] { display.Resize({10, 20}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  display.Then([&] {
    EXPECT_EQ(tk.ScreenSize(), kMinScreen);
    f.Unload();
  });
  f.ShowModal();
}

}  // namespace
}  // namespace hs
