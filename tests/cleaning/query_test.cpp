/*
 * Opens the log note dialog on a headless screen, compares its picture and colours, and feeds it
 * keys and clicks to see which note comes back. Input is queued on the display first; Show then
 * runs the dialog until it closes, checks that the script was used up and returns the note. Checks
 * of the screen sit in callbacks inside the script, since the dialog is gone once Show returns.
 * The positions in the at namespace are shared by the picture, the row checks and the mouse click,
 * so a change of layout starts there.
 */
#include "cleaning/query.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/terminal/input.h"
#include "support/headless_program.h"
#include "support/picture.h"

namespace hs {
namespace {

// The dialog on an 80 x 25 screen: window at row 6, column 12.
namespace at {
// The window is 12 rows by 55 columns and centred in whole numbers: (25 - 12) / 2 = 6 and (80 -
// 55) / 2 = 12.
constexpr int kTitleRow = 6, kFormLeft = 12;
constexpr int kLabelRow = 8, kLabelCol = 15;
constexpr int kNoteRow = 12, kNoteCol = 16;
// The middle of the button, whose frame runs from column 31 to column 47.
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
  // Filled by the callback while the dialog is up and compared after Show, when the dialog has
  // closed.
  std::string shot, inks;
  display.Then([&] {
    shot = support::Picture(display.grid(), at::kTitleRow, at::kFormLeft, 12, 55);
    // All 19 characters of the default selected, and nothing after them.
    const int sel_fg = tk.Scheme(scheme::kSelectionText), sel_bg = tk.Scheme(scheme::kSelectionBack);
    const support::Ink table[] = {
        {"title bar", at::kTitleRow, 30, 15, tk.Scheme(scheme::kTitleBack)},
        {"instructions", at::kLabelRow, at::kLabelCol, 14, 7},
        {"first selected character", at::kNoteRow, at::kNoteCol, sel_fg, sel_bg},
        {"last selected character", at::kNoteRow, at::kNoteCol + 18, sel_fg, sel_bg},
        {"after the selection", at::kNoteRow, at::kNoteCol + 19, 0, 7},
        {"Save Note", at::kSaveRow, 42, 0, 7},
    };
    inks = support::WrongInks(display.grid(), table);
    // The caret in the box.
    ASSERT_TRUE(display.cursor().has_value());
    EXPECT_EQ(display.cursor()->row, at::kNoteRow);
  });
  display.Key(key::kEnter);
  Show();
  // The raw string begins with a line break, so the captured picture has to begin with one too.
  EXPECT_EQ(shot, R"(
╔═════════════════════ Log Note ══════════════════════╗
║                                                     ║
║  Enter a message for the LOG stating your reason    ║
║    for cleaning this drive. Press ENTER for the     ║
║       default [Routine Maintenance] message.        ║
║  ┌───────────────────────────────────────────────┐  ║
║  │Routine Maintenance                            │  ║
║  └───────────────────────────────────────────────┘  ║
║                  ┌───────────────┐                  ║
║                  │   Save Note   │                  ║
║                  └───────────────┘                  ║
╚═════════════════════════════════════════════════════╝
)");
  EXPECT_EQ(inks, "");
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

// The limit is 46 characters. The last one of k46 is a 6, so a note cut one short or with its end
// replaced cannot pass for the right one.
const std::string k45(45, 'n');
const std::string k46 = std::string(45, 'n') + "6";

// The text is captured by value, because the returned callable is kept in the table and run long
// after this call has ended.
auto Typed(std::string text, int end_key = key::kEnter) {
  return [text, end_key](HeadlessDisplay& d) { d.Type(text).Key(end_key); };
}

// The default opens selected, which explains several rows: one Backspace empties the box, typing
// replaces the text, and End drops the selection so that " done" is appended. An empty box saves
// the default, while one holding only blanks is kept. The limit is tested before the selection is
// replaced: at 46 characters "q" is refused even with everything selected, at 45 it replaces the
// whole note.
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
  // Reads 47 cells, the 46 of the note and a blank one, so the refused "x" would be seen.
  display.Type(k46 + "x").Then([&] { EXPECT_EQ(display.Row(at::kNoteRow, at::kNoteCol, 47), k46 + " "); }).Key(key::kEnter);
  Show();
}

TEST_F(QueryTest, ACharacterTheLogCannotHoldRingsTheBellAndTypesNothing) {
  // A character code page 437 has no code for, and an accented capital such as U+00C1 that
  // decodes as the letter A with Meta but has no code either.
  InputEvent meta_a = InputEvent::Key('A');
  meta_a.meta_letter = 'A';
  for (const InputEvent& untypable : {InputEvent::Key(key::kUntypable), meta_a}) {
    // Read after "caf" has been typed, so that only a bell rung by the untypable key counts.
    int bells_before = -1;
    display.Type("caf")
        .Then([&] { bells_before = display.bells; })
        .Event(untypable)
        .Then([&] {
          EXPECT_EQ(display.bells, bells_before + 1);
          EXPECT_EQ(display.Row(at::kNoteRow, at::kNoteCol, 5), "caf  ");
        })
        .Type("e")
        .Key(key::kEnter);
    // The refused key neither closes the dialog nor disturbs the caret: the "e" lands right after
    // "caf".
    EXPECT_EQ(Show(), "cafe");
  }
}

TEST_F(QueryTest, EveryOpeningStartsFromTheDefault) {
  display.Type("first").Key(key::kEnter);
  ASSERT_EQ(Show(), "first");
  display.Then([&] { EXPECT_EQ(display.Row(at::kNoteRow, at::kNoteCol, 20), "Routine Maintenance "); }).Key(key::kEnter);
  EXPECT_EQ(Show(), "Routine Maintenance");
}

}  // namespace
}  // namespace hs
