/*
 * Checks printing from the viewer: the error window chosen for a number, the centred heading
 * lines, the exact bytes that reach the printer, and what Retry and Cancel do. A viewer test first
 * queues its keys on the scripted display and then calls ShowModal, which plays them, so state
 * that exists between two keys has to be captured by a Then step in the script. The fixture's
 * printer collects the output and counts opens and closes. FailOneCallPrinter stands in front of
 * it where a test must fail one particular call and see the order of the calls.
 */
#include "viewing/print.h"

#include <gtest/gtest.h>

#include "records/formats.h"
#include "viewing/viewer.h"
#include "viewing_fixture.h"

namespace hs::testing {
namespace {

// The blank lines of the heading hold one space each. The same six lines stand as separate calls
// at the start of kHelpCalls, so a change to the heading has to be made in both places.
const std::string kHeading = " \r\n" + std::string(33, ' ') + "Quillworks\r\n" + std::string(31, ' ') +
                             "Headsweep v1.0\r\n" + std::string(33, ' ') + "Help  file\r\n \r\n \r\n";
// Ends with its own line end. The print adds another after the whole text, which is why the
// expected output has an empty line before the form feed.
const std::string kHelp = "Cleaning the heads\r\n\r\n  Put the diskette in.\r\n";

// ---- the messages, by number ----

struct PrintMessageCase {
  int number;
  std::vector<std::string> lines;
};

class PrintErrorMessageTest : public ::testing::TestWithParam<PrintMessageCase> {};

// Numbers 24, 25 and 68 share this text; the leading spaces are part of what is compared.
const std::vector<std::string> kNotResponding = {"   The PRINTER is not Responding.", " Please insure that it is turned on.",
                                                 "Correct the problem and press RETRY or",
                                                 "press CANCEL to abort print operation."};

// The expected fallback text for numbers without a message of their own. The empty entry becomes a
// blank line once the lines are joined.
std::vector<std::string> Unanticipated(const std::string& text, const std::string& number) {
  return {"An unanticipated error occurred while", "trying to access the PRINTER.  If you",
          "are unable to correct this error then", "press CANCEL otherwise press RETRY.", "",
          "The error is: " + text, "The error number is: " + number};
}

TEST_P(PrintErrorMessageTest, LinesButtonsAndTitle) {
  const PrintMessageCase& c = GetParam();
  MessageWindow w = PrintErrorWindow(c.number);
  std::string text;
  // The line end goes between lines and not after the last, so a window text with a trailing line
  // end would fail the comparison.
  for (std::size_t i = 0; i < c.lines.size(); ++i) text += (i ? "\r\n" : "") + c.lines[i];
  EXPECT_EQ(w.text, text);
  EXPECT_EQ(w.buttons, Buttons::kRetryCancel);
  EXPECT_EQ(w.title, "Print Error Window");
}

INSTANTIATE_TEST_SUITE_P(
    ByNumber, PrintErrorMessageTest,
    ::testing::Values(PrintMessageCase{27,
                                       {"       Printer is out of paper!", "", "Reload paper and press RETRY or press",
                                        "   CANCEL to abort print operation."}},
                      PrintMessageCase{24, kNotResponding}, PrintMessageCase{25, kNotResponding},
                      PrintMessageCase{68, kNotResponding},
                      PrintMessageCase{57, Unanticipated("Device I/O error", "57")},
                      PrintMessageCase{61, Unanticipated("Disk full", "61")},
                      PrintMessageCase{999, Unanticipated("Unprintable error", "999")}));

// The expected padding equals (76 - length) / 2 rounded down: 10 characters give 33 spaces, 14
// give 31, and 3 give 36 from 36.5. A title of 80 characters is wider than that and must come back
// unpadded and uncut.
TEST(CentredTitleTest, HalfOfTheRestRoundedDown) {
  EXPECT_EQ(CentredTitle("Quillworks"), std::string(33, ' ') + "Quillworks");
  EXPECT_EQ(CentredTitle("Headsweep v1.0"), std::string(31, ' ') + "Headsweep v1.0");
  EXPECT_EQ(CentredTitle("odd"), std::string(36, ' ') + "odd");
  EXPECT_EQ(CentredTitle(std::string(80, 'w')), std::string(80, 'w'));
}

// ---- printing from the viewer ----

struct OutputCase {
  const char* name;
  const char* file;
  std::string text;
  std::string output;
};

class PrintOutputTest : public ViewingTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(PrintOutputTest, ByteForByteThenFocusOnTheText) {
  const OutputCase& c = GetParam();
  // Two drives make the log case end with a line for drive B; the help cases are unaffected.
  drive_count = 2;
  Viewer v(s, Viewed(c.file, c.text));
  Control* focus_after = nullptr;
  // The focus is read while the viewer is still open, right after the print and before Esc closes
  // it.
  display.Alt('p').Then([&] { focus_after = v.focused(); });
  display.Key(key::kEscape);  // closes at once: the text box has the focus again
  v.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(focus_after, &v.Ctl("txtViewer"));
  EXPECT_EQ(printer.output, c.output);
  // One open and one close show that heading, text and form feed went out as a single document.
  EXPECT_EQ(printer.opens, 1);
  EXPECT_EQ(printer.closes, 1);
  EXPECT_FALSE(printer.IsOpen());
  EXPECT_EQ(display.bells, 0);
}

// An empty help text still sends its line end, so its output is the heading plus "\r\n\f". In the
// log case the statistics for two drives end without a line end, so the one before the form feed
// is the print's own.
INSTANTIATE_TEST_SUITE_P(
    Outputs, PrintOutputTest,
    ::testing::Values(
        OutputCase{"HelpWithHeading", "hdsweep.hlp", kHelp, kHeading + kHelp + "\r\n\f"},
        OutputCase{"EmptyHelp", "hdsweep.hlp", "", kHeading + "\r\n\f"},
        OutputCase{"LogWithStatisticsNoHeading", "hdsweep.log", "Log head\r\nrun 1\r\n",
                   "Log head\r\nrun 1\r\n" + std::string(74, '_') +
                       "\r\n\r\nStatistics:\r\n    Current  Date: July 5, 1995\r\n    Date Last Run: June 30, 1995\r\n"
                       "    Drive A: cleaned 0 Times\r\n    Drive B: cleaned 0 Times\r\n\f"},
        // Any name but the help file's prints without the heading.
        OutputCase{"OtherNameNoHeading", "HDSWEEP.HLP", "x\r\n", "x\r\n\r\n\f"},
        // CP437 bytes go out as they are.
        OutputCase{"BytesUnchanged", "hdsweep.hlp", "\xC9\xCD\xBB \x81\r\n", kHeading + "\xC9\xCD\xBB \x81\r\n\r\n\f"}),
    [](const ::testing::TestParamInfo<OutputCase>& i) { return std::string(i.param.name); });

TEST_F(ViewingTest, PrintErrorWindowIsShownWithTheBellAndRetryCompletes) {
  // The first call to fail is the first heading line, before anything is printed. After Retry the
  // output must therefore hold the heading once, with nothing lost or doubled.
  printer.FailNext(27);
  Viewer v(s, Viewed("hdsweep.hlp", kHelp));
  std::vector<Shown> seen;
  display.Alt('p');
  // Has its place between the key that brings up the error window and the key that answers it,
  // since the script runs in order.
  See(seen);
  display.Key(key::kEnter);  // Retry
  display.Key(key::kEscape);
  v.ShowModal();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Shown{"Print Error Window", PrintErrorWindow(27).text, {"Retry", "Cancel"}}));
  EXPECT_EQ(display.bells, 1);
  EXPECT_EQ(printer.output, kHeading + kHelp + "\r\n\f");
  EXPECT_EQ(printer.closes, 1);
  EXPECT_TRUE(display.ScriptDone()) << "the viewer stays open and Esc closes it after the print";
}

// Fails one chosen call and notes every call made, so a retry shows up as a repeated call.
class FailOneCallPrinter final : public Printer {
 public:
  // Keeps a reference to the inner printer, which has to outlive it. fail_at counts calls from 0
  // in the order they are noted.
  FailOneCallPrinter(Printer& inner, int fail_at, int error) : inner_(inner), fail_at_(fail_at), error_(error) {}
  std::vector<std::string> calls;

  void SendLine(const std::string& text) override {
    Note("line:" + text);
    inner_.SendLine(text);
  }
  void Send(const std::string& text) override {
    Note("send:" + text);
    inner_.Send(text);
  }
  void EndDocument() override {
    Note("end");
    inner_.EndDocument();
  }
  bool IsOpen() const override { return inner_.IsOpen(); }

 private:
  void Note(std::string call) {
    // Noted before the throw, so the failed call is in the list although the inner printer never
    // receives it.
    calls.push_back(std::move(call));
    // The list only grows, so the index matches once: with fail_at 2 the third call throws, and
    // its repetition is the fourth call and passes.
    if (static_cast<int>(calls.size()) - 1 == fail_at_) throw DosError(error_);
  }
  Printer& inner_;
  int fail_at_;
  int error_;
};

// The nine calls of an undisturbed help print, at indexes 0 to 8. RetryCase::fail_at is an index
// into this list.
const std::vector<std::string> kHelpCalls = {
    "line: ",
    "line:" + std::string(33, ' ') + "Quillworks",
    "line:" + std::string(31, ' ') + "Headsweep v1.0",
    "line:" + std::string(33, ' ') + "Help  file",
    "line: ",
    "line: ",
    "line:" + kHelp,
    "send:\f",
    "end"};

struct RetryCase {
  const char* name;
  int fail_at;
  int error;
};

class PrintRetryTest : public ViewingTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(PrintRetryTest, RetryResendsTheFailedStepOnly) {
  const RetryCase& c = GetParam();
  // Wraps the fixture's printer, so the calls can be checked here and the resulting bytes still in
  // printer.output.
  FailOneCallPrinter lpt(printer, c.fail_at, c.error);
  Services q{tk, files, *hw, lpt, clock};
  Viewer v(q, Viewed("hdsweep.hlp", kHelp));
  std::vector<Shown> seen;
  display.Alt('p');
  See(seen);
  display.Key(key::kEnter).Key(key::kEscape);
  v.ShowModal();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, PrintErrorWindow(c.error).text);
  std::vector<std::string> expected = kHelpCalls;
  // A retry shows as the failed call standing twice in a row. For fail_at 2 the expected order is
  // 0, 1, 2, 2, 3 and so on to 8, ten calls in all; restarting the print would repeat 0 and 1 as
  // well.
  expected.insert(expected.begin() + c.fail_at, kHelpCalls[static_cast<std::size_t>(c.fail_at)]);
  EXPECT_EQ(lpt.calls, expected);
  EXPECT_EQ(printer.output, kHeading + kHelp + "\r\n\f");
  EXPECT_FALSE(printer.IsOpen());
  EXPECT_TRUE(display.ScriptDone()) << "the focus is back on the text after the completed print";
}

INSTANTIATE_TEST_SUITE_P(Steps, PrintRetryTest,
                         ::testing::Values(RetryCase{"FirstHeadingLine", 0, 68}, RetryCase{"ThirdHeadingLine", 2, 24},
                                           RetryCase{"WholeText", 6, 27}, RetryCase{"FormFeed", 7, 25},
                                           RetryCase{"EndOfDocument", 8, 57}),
                         [](const ::testing::TestParamInfo<RetryCase>& i) { return std::string(i.param.name); });

TEST_F(ViewingTest, CancelLeavesTheChannelOpenAndTheNextPrintGoesOnOnIt) {
  // A log has no heading, so call 0 is the text and call 1 the form feed.
  FailOneCallPrinter lpt(printer, 1, 25);  // the form feed of a log print
  Services q{tk, files, *hw, lpt, clock};
  Viewer v(q, Viewed("hdsweep.log", ""));
  Control& txt = v.Ctl("txtViewer");
  Control* focus_after_cancel = nullptr;
  bool open_after_cancel = false;
  std::string shown;
  display.Alt('p');
  display.Key(key::kEscape);  // Cancel in the error window
  // Captured here because the second print closes the printer again before ShowModal returns.
  display.Then([&] {
    focus_after_cancel = v.focused();
    open_after_cancel = printer.IsOpen();
    shown = txt.Text();
  });
  display.Key(key::kEscape);  // the focus is still on the Print button: nothing happens
  display.Alt('p');
  display.Key(key::kEscape);  // printed: the text box has the focus, so this closes
  v.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(focus_after_cancel, &v.Ctl("cmdPrint"));
  EXPECT_TRUE(open_after_cancel);
  // The second print starts over with the text instead of resuming at the form feed. There is a
  // single "end" because the cancelled print never got that far.
  EXPECT_EQ(lpt.calls, (std::vector<std::string>{"line:" + shown, "send:\f", "line:" + shown, "send:\f", "end"}));
  // The first text stays in the output without a form feed, as that call threw before reaching the
  // inner printer.
  EXPECT_EQ(printer.output, shown + "\r\n" + shown + "\r\n\f");
  EXPECT_EQ(printer.opens, 1) << "one channel for both prints";
  EXPECT_EQ(printer.closes, 1);
  EXPECT_EQ(display.bells, 1);
}

TEST_F(ViewingTest, CancelOfAFirstLineSendsNothingMore) {
  printer.FailNext(68);
  Viewer v(s, Viewed("hdsweep.hlp", kHelp));
  // Closing takes Alt+X here: after Cancel the focus is on the Print button, where Esc does
  // nothing.
  display.Alt('p').Key(key::kEscape).Alt('x');
  v.ShowModal();
  EXPECT_TRUE(display.ScriptDone());
  EXPECT_EQ(printer.output, "");
  // Nothing was sent and no document was ended, so there must be no close either.
  EXPECT_EQ(printer.closes, 0);
  EXPECT_EQ(display.bells, 1);
}

}  // namespace
}  // namespace hs::testing
