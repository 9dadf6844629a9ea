// A description table with a mistake in it fails when the form is built, naming what is wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "testing/headless_display.h"
#include "toolkit/toolkit.h"

namespace hs {
namespace {

using ::testing::HasSubstr;

// Fields run kind, name, index, container, top, left, height, width, caption, foreground,
// background, flags. An index of -1 means the control has none, and a null container marks the
// form itself.
const ControlSpec kForm{Kind::kForm, "Dlg", -1, nullptr, 0, 0, 10, 40, "Dlg", 0, 7, ""};
const ControlSpec kFrame{Kind::kFrame, "fra", -1, "Dlg", 0, 0, 5, 20, "", 0, 7, ""};

// The message is matched as a substring, so it may be just part of the exception text. A control
// with an index is reported with it, as lblNote(2), and one with -1 by its bare name.
struct BadCase {
  const char* name;
  ControlSpec row;
  const char* message;
};

class BadDescriptionTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDescriptionTest, FailsWhenBuiltAndNamesTheControl) {
  HeadlessDisplay display;
  Toolkit tk(display);
  const ControlSpec good{Kind::kButton, "cmdGo", 0, "fra", 0, 0, 3, 10, "&Go", -1, 7, "tab=1"};
  const ControlSpec menu{Kind::kMenu, "mnu", -1, "Dlg", 0, 0, 0, 0, "&File", -1, -1, ""};
  // The row under test goes last because some cases need the earlier rows: mnu must exist to be
  // refused as a container, and cmdGo(0) must already be taken. Those four rows must stay valid,
  // or every case would fail with their message instead of its own.
  std::vector<ControlSpec> rows{kForm, kFrame, good, menu, GetParam().row};
  try {
    Form f(tk, rows);
    FAIL() << "built without complaint";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
  }
}

// Each row holds a single mistake. TwoOfOneName puts its cmdGo(0) in Dlg while the first sits in
// fra, so a name and index must be unique across the whole form, not just within a container. The
// lambda turns name into the test's suffix, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BadDescriptionTest,
    ::testing::Values(
        BadCase{"UnknownFlag", {Kind::kLabel, "lblNote", -1, "Dlg", 0, 0, 1, 9, "", 0, 7, "bold"}, "unknown flag bold on lblNote"},
        BadCase{"FlagOfAnotherKind", {Kind::kButton, "cmdStop", -1, "Dlg", 0, 0, 3, 9, "", 0, 7, "min=3"}, "unknown flag min=3 on cmdStop"},
        BadCase{"FormFlagOnAControl", {Kind::kLabel, "lblNote", 2, "Dlg", 0, 0, 1, 9, "", 0, 7, "maximized"}, "unknown flag maximized on lblNote(2)"},
        BadCase{"BadBorder", {Kind::kLabel, "lblNote", -1, "Dlg", 0, 0, 1, 9, "", 0, 7, "border=dotted"}, "unknown flag border=dotted on lblNote"},
        BadCase{"BadAlign", {Kind::kLabel, "lblNote", -1, "Dlg", 0, 0, 1, 9, "", 0, 7, "align=middle"}, "unknown flag align=middle on lblNote"},
        BadCase{"TabNotANumber", {Kind::kButton, "cmdStop", -1, "Dlg", 0, 0, 3, 9, "", 0, 7, "tab=x"}, "unknown flag tab=x on cmdStop"},
        BadCase{"NoSuchShortcut", {Kind::kMenuItem, "mnuOpen", -1, "mnu", 0, 0, 0, 0, "", -1, -1, "shortcut=F11"}, "unknown flag shortcut=F11 on mnuOpen"},
        BadCase{"NoSuchContainer", {Kind::kButton, "cmdStop", -1, "fra2", 0, 0, 3, 9, "", 0, 7, ""}, "no container fra2 for cmdStop"},
        BadCase{"ContainerOfTheWrongKind", {Kind::kButton, "cmdStop", -1, "mnu", 0, 0, 3, 9, "", 0, 7, ""}, "mnu cannot hold cmdStop"},
        BadCase{"TwoOfOneName", {Kind::kButton, "cmdGo", 0, "Dlg", 0, 0, 3, 9, "", 0, 7, ""}, "two controls named cmdGo(0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reaching a control that is not there, or asking one kind for another kind's property, names it too.
TEST(ControlLookupTest, MissingNamesAndWrongKindsAreReported) {
  HeadlessDisplay display;
  Toolkit tk(display);
  const ControlSpec rows[] = {
      kForm,
      {Kind::kButton, "cmdGo", 0, "Dlg", 0, 0, 3, 10, "&Go", -1, 7, ""},
      {Kind::kVScroll, "vsb", -1, "Dlg", 0, 20, 5, 1, "", -1, -1, "min=1 max=9 value=12"},
  };
  Form f(tk, rows);
  EXPECT_THAT([&] { f.Ctl("cmdGone"); }, ::testing::ThrowsMessage<std::out_of_range>(HasSubstr("no control cmdGone")));
  // Leaving out the index does not fall back to element 0: cmdGo exists only as cmdGo(0).
  EXPECT_THAT([&] { f.Ctl("cmdGo"); }, ::testing::ThrowsMessage<std::out_of_range>(HasSubstr("no control cmdGo")));
  EXPECT_THAT([&] { f.Ctl("cmdGo", 1); }, ::testing::ThrowsMessage<std::out_of_range>(HasSubstr("no control cmdGo(1)")));
  // The lookup succeeds here, so the error comes from Value. The text matters because out_of_range
  // is itself a logic_error and would satisfy the type alone.
  EXPECT_THAT([&] { f.Ctl("cmdGo", 0).Value(); }, ::testing::ThrowsMessage<std::logic_error>(HasSubstr("cmdGo(0) is not a scroll bar")));
  EXPECT_THAT([&] { f.Ctl("vsb").SetSelStart(0); }, ::testing::ThrowsMessage<std::logic_error>(HasSubstr("vsb is not a text box")));
  EXPECT_EQ(f.Ctl("vsb").Value(), 9) << "a described value beyond max is clamped, whatever the flag order";
}

}  // namespace
}  // namespace hs
