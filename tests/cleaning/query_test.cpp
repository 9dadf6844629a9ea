#include "cleaning/query.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/terminal/input.h"
#include "support/headless_program.h"

namespace hs {
namespace {

// The dialog on an 80 x 25 screen: window at row 6, column 12.
namespace at {
constexpr int kTitleRow = 6, kFormLeft = 12;
constexpr int kLabelRow = 8, kLabelCol = 15;
constexpr int kNoteRow = 12, kNoteCol = 16;
constexpr int kSaveRow = 15, kSaveCol = 39;
}  // namespace at

struct QueryTest : support::HeadlessTest {
  std::string Show() {
    std::string note = ShowQuery(s);
    EXPECT_TRUE(display.ScriptDone());
    return note;
  }
};

TEST_F(QueryTest, OpensCentredWithTheInstructionsAndTheDefaultNoteSelected) {
  display.Then([&] {
    EXPECT_EQ(At(at::kTitleRow, at::kFormLeft).ch, 0xC9);
    EXPECT_EQ(At(at::kTitleRow + 11, at::kFormLeft + 54).ch, 0xBC);
    EXPECT_NE(display.Row(at::kTitleRow, at::kFormLeft, 55).find(" Log Note "), std::string::npos);
    EXPECT_EQ(display.Row(at::kLabelRow, at::kLabelCol, 49), "Enter a message for the LOG stating your reason  ");
    EXPECT_EQ(display.Row(at::kLabelRow + 1, at::kLabelCol, 49), "  for cleaning this drive. Press ENTER for the   ");
    EXPECT_EQ(display.Row(at::kLabelRow + 2, at::kLabelCol, 49), "     default [Routine Maintenance] message.      ");
    EXPECT_EQ(At(at::kLabelRow, at::kLabelCol).fg, 14);
    EXPECT_EQ(display.Row(at::kNoteRow, at::kNoteCol, 20), "Routine Maintenance ");
    // All 19 characters selected, the caret in the box.
    EXPECT_EQ(At(at::kNoteRow, at::kNoteCol).bg, tk.Scheme(scheme::kSelectionBack));
    EXPECT_EQ(At(at::kNoteRow, at::kNoteCol + 18).bg, tk.Scheme(scheme::kSelectionBack));
    EXPECT_EQ(At(at::kNoteRow, at::kNoteCol + 19).bg, 7);
    ASSERT_TRUE(display.cursor().has_value());
    EXPECT_EQ(display.cursor()->row, at::kNoteRow);
    EXPECT_NE(display.Row(at::kSaveRow, 32, 15).find("Save Note"), std::string::npos);
  });
  display.Key(key::kEnter);
  Show();
}

struct NoteCase {
  const char* name;
  std::function<void(HeadlessDisplay&)> input;
  std::string note;
};
void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class Notes : public QueryTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(Notes, SaveStoresTheNoteAsTyped) {
  GetParam().input(display);
  EXPECT_EQ(Show(), GetParam().note);
}

const std::string k45(45, 'n');
const std::string k46 = std::string(45, 'n') + "6";

auto Typed(std::string text, int end_key = key::kEnter) {
  return [text, end_key](HeadlessDisplay& d) { d.Type(text).Key(end_key); };
}

INSTANTIATE_TEST_SUITE_P(
    Input, Notes,
    ::testing::Values(
        NoteCase{"EnterAtOnce", [](HeadlessDisplay& d) { d.Key(key::kEnter); }, "Routine Maintenance"},
        NoteCase{"TypingReplacesTheDefault", Typed("Heads cleaned"), "Heads cleaned"},
        NoteCase{"BlanksKept", Typed("  new disk  "), "  new disk  "},
        NoteCase{"BlanksOnly", Typed("   "), "   "},
        NoteCase{"EmptyBecomesTheDefault", [](HeadlessDisplay& d) { d.Key(key::kBackspace).Key(key::kEnter); }, "Routine Maintenance"},
        NoteCase{"DeletedToEmpty", [](HeadlessDisplay& d) { d.Type("ab").Key(key::kBackspace).Key(key::kBackspace).Key(key::kEnter); },
                 "Routine Maintenance"},
        NoteCase{"EditInsideTheDefault", [](HeadlessDisplay& d) { d.Key(key::kEnd).Type(" done").Key(key::kEnter); },
                 "Routine Maintenance done"},
        NoteCase{"EscDoesNotClose", [](HeadlessDisplay& d) { d.Key(key::kEscape).Type("x").Key(key::kEnter); }, "x"},
        NoteCase{"AltS", [](HeadlessDisplay& d) { d.Type("by Alt").Alt('s'); }, "by Alt"},
        NoteCase{"ClickOnSave", [](HeadlessDisplay& d) { d.Type("by mouse").Click(at::kSaveRow, at::kSaveCol); }, "by mouse"},
        NoteCase{"EnterOnSave", [](HeadlessDisplay& d) { d.Type("tabbed").Key(key::kTab).Key(key::kEnter); }, "tabbed"},
        NoteCase{"SpaceOnSave", [](HeadlessDisplay& d) { d.Key(key::kTab).Key(key::kSpace); }, "Routine Maintenance"},
        // The key rule at the limit of 46 characters.
        NoteCase{"FortySixthAccepted", Typed(k45 + "6"), k46},
        NoteCase{"FortySeventhRefused", Typed(k46 + "78"), k46},
        NoteCase{"BackspaceAtTheLimit", Typed(k46 + "\b" + "z"), k45 + "z"},
        NoteCase{"RefusedEvenOverASelection",
                 [](HeadlessDisplay& d) { d.Type(k46).Key(key::kHome).Key(key::kEnd, shift::kShift).Type("q").Key(key::kEnter); }, k46},
        NoteCase{"SelectionReplacedBelowTheLimit",
                 [](HeadlessDisplay& d) { d.Type(k45).Key(key::kHome).Key(key::kEnd, shift::kShift).Type("q").Key(key::kEnter); }, "q"}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return info.param.name; });

TEST_F(QueryTest, AFullNoteIsShownWholeInTheBox) {
  display.Type(k46 + "x").Then([&] { EXPECT_EQ(display.Row(at::kNoteRow, at::kNoteCol, 47), k46 + " "); }).Key(key::kEnter);
  Show();
}

TEST_F(QueryTest, EveryOpeningStartsFromTheDefault) {
  display.Type("first").Key(key::kEnter);
  ASSERT_EQ(Show(), "first");
  display.Then([&] { EXPECT_EQ(display.Row(at::kNoteRow, at::kNoteCol, 20), "Routine Maintenance "); }).Key(key::kEnter);
  EXPECT_EQ(Show(), "Routine Maintenance");
}

}  // namespace
}  // namespace hs
