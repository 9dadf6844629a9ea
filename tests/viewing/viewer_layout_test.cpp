// The viewer's captions and its layout on every screen size.
#include "viewing/viewer.h"

#include <gtest/gtest.h>

#include "support/picture.h"
#include "viewing_fixture.h"
#include "testing/headless_display.h"

namespace hs::testing {
namespace {

// The whole 80 x 25 screen: maximized with a single border, the text box over the interior's
// width with the focus, the buttons and the hints anchored to the bottom.
const char* const kLogViewer = R"(
┌───────────────────────────── Useage Log Viewer ──────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────┐│
││text                                                                       ▲││
││__________________________________________________________________________ ■││
││                                                                           ░││
││Statistics:                                                                ░││
││    Current  Date: July 5, 1995                                            ░││
││    Date Last Run: June 30, 1995                                           ░││
││    Drive A: cleaned 0 Times                                               ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ▼││
│└────────────────────────────────────────────────────────────────────────────┘│
│ ┌────────────────┐                                        ┌────────────────┐ │
│ │    Exit Log    │  Use UP and DOWN arrow keys to scroll  │   Print Log    │ │
│ └────────────────┘                                        └────────────────┘ │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print    │
└──────────────────────────────────────────────────────────────────────────────┘
)";

// The same screen in help mode: the title and both buttons name Help, and no statistics block
// follows the viewed text. The literal has a line break before its first row and after its last,
// and the comparison is exact, so Picture has to yield both and every blank inside the frame
// counts.
const char* const kHelpViewer = R"(
┌──────────────────────────────── Help Viewer ─────────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────┐│
││text                                                                       ▲││
││                                                                           ■││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ░││
││                                                                           ▼││
│└────────────────────────────────────────────────────────────────────────────┘│
│ ┌────────────────┐                                        ┌────────────────┐ │
│ │   Exit Help    │  Use UP and DOWN arrow keys to scroll  │   Print Help   │ │
│ └────────────────┘                                        └────────────────┘ │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print    │
└──────────────────────────────────────────────────────────────────────────────┘
)";

// One viewer mode: the file name handed to the viewer and the full screen it must produce. The
// text is the same in each case, so the name alone selects the mode.
struct ModeCase {
  const char* file;
  const char* picture;
};

class ViewerModeTest : public ViewingTest, public ::testing::WithParamInterface<ModeCase> {};

// Queues the whole script first, because ShowModal does not return until the window closes. The
// script pictures the open window and then closes it, and the results are compared once ShowModal
// is back.
TEST_P(ViewerModeTest, CaptionsAndAFullScreenLayout) {
  const ModeCase& c = GetParam();
  Viewer v(s, Viewed(c.file, "text\r\n"));
  std::string shot, inks;
  // Runs inside ShowModal, while the layout and the focus are there to be read. It writes to
  // locals by reference, so these have to outlive the modal call.
  display.Then([&] {
    shot = support::Picture(display.grid(), 0, 0, 25, 80);
    EXPECT_EQ(v.focused(), &v.Ctl("txtViewer"));
    // Each entry is a label, a row, a column and two colour numbers. The samples fall on the first
    // letter of the text (row 2, column 2), inside the scroll hint between the buttons (row 21,
    // column 30) and in the blank left margin of the key line (row 23, column 2).
    const support::Ink table[] = {
        {"text", 2, 2, 0, 7},
        {"scroll hint", 21, 30, 15, 3},
        {"key line", 23, 2, 15, 1},
    };
    inks = support::WrongInks(display.grid(), table);
  });
  // Has to follow the picture step, as it closes the window.
  display.Alt('x');
  v.ShowModal();
  // Without this check a picture step that never ran would leave inks empty, and its comparison
  // below would pass.
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(shot, c.picture);
  EXPECT_EQ(inks, "");
}

// The third case expects the help picture: upper case alone turns log mode off, and the statistics
// block with it.
INSTANTIATE_TEST_SUITE_P(Modes, ViewerModeTest,
                         ::testing::Values(ModeCase{"hdsweep.log", kLogViewer}, ModeCase{"hdsweep.hlp", kHelpViewer},
                                           // Log mode needs the exact name.
                                           ModeCase{"HDSWEEP.LOG", kHelpViewer}));

// On another screen size the window fills it: its first three and last five rows.
std::string Edges(const HeadlessDisplay& d, Size screen) {
  // Each Picture begins and ends with a line break, so joining the two leaves the empty line seen
  // in the expected strings. With 50 rows the second part starts at row 45 and covers the three
  // button rows, the hint line and the bottom border.
  return support::Picture(d.grid(), 0, 0, 3, screen.cols) + support::Picture(d.grid(), screen.rows - 5, 0, 5, screen.cols);
}

// The frame, the text box and its scroll bar stretch to 132 columns, while the buttons and hints
// keep the columns they have on an 80-column screen and only move down.
TEST_F(ViewingTest, ViewerFillsALargerScreen) {
  // A second program with its own display and services. The viewer has to be built on large.s and
  // the script queued on big; the fixture's display takes no part.
  support::HeadlessProgram large(0x41, {50, 132});
  HeadlessDisplay& big = large.display;
  Viewer v(large.s, Viewed("hdsweep.hlp", NumberedLines(3)));
  std::string shot;
  big.Then([&] { shot = Edges(big, {50, 132}); });
  big.Key(key::kEscape);
  v.ShowModal();
  EXPECT_TRUE(big.ScriptDone());
  EXPECT_EQ(shot, R"(
┌────────────────────────────────────────────────────────── Help Viewer ───────────────────────────────────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐│
││line 01                                                                                                                        ▲││

│ ┌────────────────┐                                        ┌────────────────┐                                                     │
│ │   Exit Help    │  Use UP and DOWN arrow keys to scroll  │   Print Help   │                                                     │
│ └────────────────┘                                        └────────────────┘                                                     │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print                                                        │
└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘
)");
}

// Grows the screen to 40 x 120 while the window is open, so the running viewer has to redo its
// layout and not just compute it when it loads.
TEST_F(ViewingTest, ViewerFollowsTheTerminalWhenItIsResized) {
  HeadlessDisplay& d = display;
  Viewer v(s, Viewed("hdsweep.hlp", NumberedLines(3)));
  std::string shot;
  // The display changes size in one step and the resize event follows as the next input, so the
  // viewer finds the new size when it handles the event.
  d.Then([&] { d.Resize({40, 120}); }).Event(InputEvent::Of(InputEvent::Type::kResize));
  // A separate step, run after the resize event; a picture taken in the step above would come
  // before the viewer has heard of the change. Its lower part is rows 35 to 39.
  d.Then([&] { shot = Edges(d, {40, 120}); });
  d.Key(key::kEscape);
  v.ShowModal();
  EXPECT_TRUE(d.ScriptDone());
  EXPECT_EQ(shot, R"(
┌──────────────────────────────────────────────────── Help Viewer ─────────────────────────────────────────────────────┐
│┌────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐│
││line 01                                                                                                            ▲││

│ ┌────────────────┐                                        ┌────────────────┐                                         │
│ │   Exit Help    │  Use UP and DOWN arrow keys to scroll  │   Print Help   │                                         │
│ └────────────────┘                                        └────────────────┘                                         │
│     Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print                                            │
└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘
)");
}

}  // namespace
}  // namespace hs::testing
