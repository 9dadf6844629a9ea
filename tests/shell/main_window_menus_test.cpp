// The main window's drop-down menus, each on every machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/picture.h"
#include "main_window_fixture.h"

namespace hs {
namespace {

using support::Picture;

// Every drop-down opens below its title, each item and its shortcut inside the frame.
struct MenuCase {
  const char* name;
  std::uint8_t equipment;
  char access;
  int title_col, item_col;  // a letter of the title and of its first item that is no access letter
  const char* picture;      // the window's first eight rows
};

class MainWindowMenus : public MainWindowTest, public ::testing::WithParamInterface<MenuCase> {};

// Alt with the access letter opens the menu, and the script takes the picture and the colours
// before the next key is played. Both are compared after the window has closed.
TEST_P(MainWindowMenus, EachDropDownShowsAllItsItemsInsideItsFrame) {
  const MenuCase& c = GetParam();
  Services with = With(c.equipment);
  MainWindow w(with);
  // Byte 0x41 gives the two-drive window, which is a row taller and so starts a row higher. A case
  // with another two-drive byte would need this condition widened.
  const int top = c.equipment == 0x41 ? 2 : 3;
  std::string shot, inks;
  display.Alt(c.access).Then([&] {
    shot = Picture(display.grid(), top, 16, 8, 48);
    // item_col serves twice: in row top + 2 it hits the drop-down's upper edge, in row top + 3 the
    // first item's text. The last entry needs a title that is closed: column 18 is the E of Exit,
    // and when Exit itself is open, column 25, the l of Clean, is used instead.
    const support::Ink table[] = {
        {"open title", top + 1, c.title_col, 15, 0},
        {"drop-down frame", top + 2, c.item_col, 0, 9},
        {"first item, selected", top + 3, c.item_col, 15, 0},
        {"other titles", top + 1, c.title_col == 18 ? 25 : 18, 0, 9},
    };
    inks = support::WrongInks(display.grid(), table);
  });
  // Esc is for the open drop-down and F10 then closes the window; Run returns true if the window
  // closed before the script ran out.
  display.Key(key::kEscape).Key(key::kF10);
  EXPECT_TRUE(Run(w));
  EXPECT_EQ(shot, c.picture);
  EXPECT_EQ(inks, "");
}

// The pictures start and end with a line break, and Picture's text has to match them to the
// character. Clean is tried with one drive and with two because its items follow the equipment
// byte; the parts of the window beside and below each drop-down must still show.
INSTANTIATE_TEST_SUITE_P(
    Menus, MainWindowMenus,
    ::testing::Values(MenuCase{"Exit", 0x41, 'x', 18, 19, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║┌───────────┐                                 ║
║│ Exit  F10 │ Drives ───────────────────────┐ ║
║└───────────┘────┐ ┌──────────────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"},
                      MenuCase{"CleanTwoDrives", 0x41, 'c', 25, 25, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║      ┌─────────┐                             ║
║ ┌─ Av│ Drive A │ves ───────────────────────┐ ║
║ │ ┌──│ Drive B │┐ ┌──────────────────────┐ │ ║
║ │ │  └─────────┘│ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"},
                      MenuCase{"CleanOneDrive", 0x01, 'c', 25, 25, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║      ┌─────────┐                             ║
║ ┌─ Av│ Drive A │ves ───────────────────────┐ ║
║ │ ┌──└─────────┘┐ ┌──────────────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │                 │    begin cleaning    │ │ ║
)"},
                      MenuCase{"ViewLog", 0x41, 'v', 32, 33, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║             ┌──────────────┐                 ║
║ ┌─ Available│ View Log  F2 │───────────────┐ ║
║ │ ┌─────────└──────────────┘─────────────┐ │ ║
║ │ │   Drive A   │ │    Push button of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"},
                      MenuCase{"Help", 0x41, 'h', 42, 43, R"(
╔═══════════════ Headsweep v1.0 ═══════════════╗
║ Exit  Clean  View Log  Help                  ║
║                       ┌──────────┐           ║
║ ┌─ Available Drives ──│ About    │─────────┐ ║
║ │ ┌─────────────┐ ┌───│ Help  F1 │───────┐ │ ║
║ │ │   Drive A   │ │   └──────────┘ of    │ │ ║
║ │ └─────────────┘ │   desired drive to   │ │ ║
║ │ ┌─────────────┐ │    begin cleaning    │ │ ║
)"}),
    [](const ::testing::TestParamInfo<MenuCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace hs
