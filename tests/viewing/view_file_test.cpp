/*
 * Checks the request to view a file, from finding and reading it to the window that shows its
 * text, together with the error windows raised on the way. Most tests put a real file in the
 * fixture's directory, queue the answers and a step that reads the text box, and then call View,
 * which runs until the window is closed. Faults come from the fixture's file services, or from
 * EndTestFaults wrapped around them. The counts of calls prove that a retry repeats just the
 * failed step and that reading stops once the text is full.
 */
#include "viewing/view_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "viewing/view_errors.h"
#include "viewing_fixture.h"

namespace hs::testing {
namespace {

using Op = FileOp;

// The shared double cannot fail the end-of-file test; this one fails its chosen call, and
// counts end tests and reads.
class EndTestFaults final : public FileServices {
 public:
  // Holds a reference to the inner services, which must outlive it. Here fail_at counts end tests
  // from 1, so 0 means that none fails.
  EndTestFaults(FileServices& inner, int fail_at, int error) : inner_(inner), fail_at_(fail_at), error_(error) {}
  // The counters live here and not in File, so they can still be read after the file has been
  // closed and destroyed.
  int end_tests = 0;
  int reads = 0;

  std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
  std::optional<std::string> FindFile(const std::string& name) override { return inner_.FindFile(name); }
  // Each opened file is wrapped so that its calls are counted. If the inner Open throws, no
  // wrapper is made and the error passes straight on.
  std::unique_ptr<TextFile> Open(const std::string& name, OpenMode mode) override {
    return std::make_unique<File>(*this, inner_.Open(name, mode));
  }
  void ReplaceFile(const std::string& name, const std::vector<std::string>& lines) override {
    inner_.ReplaceFile(name, lines);
  }
  std::int32_t FreeSpace() override { return inner_.FreeSpace(); }

 private:
  class File final : public TextFile {
   public:
    File(EndTestFaults& owner, std::unique_ptr<TextFile> inner) : owner_(owner), inner_(std::move(inner)) {}
    std::string ReadLine() override {
      // Counted before the inner call, so a read that throws is included: five lines with one
      // failed read make six.
      ++owner_.reads;
      return inner_->ReadLine();
    }
    std::optional<std::int16_t> ReadNumber() override { return inner_->ReadNumber(); }
    bool AtEnd() override {
      // The count goes up on the failing test too, so the repeated test has the next number and
      // passes. The throw comes before the inner file is asked.
      if (++owner_.end_tests == owner_.fail_at_) throw DosError(owner_.error_);
      return inner_->AtEnd();
    }
    void WriteLine(const std::string& text) override { inner_->WriteLine(text); }
    void Close() override { inner_->Close(); }

   private:
    EndTestFaults& owner_;
    std::unique_ptr<TextFile> inner_;
  };
  FileServices& inner_;
  int fail_at_;
  int error_;
};

// ---- the messages, by number ----

struct MessageCase {
  // 32767 and 32766 stand for a missing log and a missing help file; the others are error numbers
  // met while searching or reading.
  int number;
  const char* kind;
  std::vector<std::string> lines;
  Buttons buttons;
};

class ViewErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ViewErrorMessageTest, LinesButtonsAndTitle) {
  const MessageCase& c = GetParam();
  MessageWindow w = ViewErrorWindow(c.number, c.kind);
  std::string text;
  // Joins with line ends between the lines and none after the last, so an empty entry becomes a
  // blank line.
  for (std::size_t i = 0; i < c.lines.size(); ++i) text += (i ? "\r\n" : "") + c.lines[i];
  EXPECT_EQ(w.text, text);
  EXPECT_EQ(w.buttons, c.buttons);
  EXPECT_EQ(w.title, std::string(c.kind) + " View Error Window");
}

// The cases cover both button sets. The missing files and error 72 offer just OK, while 71 and the
// numbers without a text of their own offer Retry and Cancel. 1000 has no description, so the
// window says "Unprintable error" but still gives the number.
INSTANTIATE_TEST_SUITE_P(
    ByNumber, ViewErrorMessageTest,
    ::testing::Values(
        MessageCase{32767, "LOG",
                    {"The LOG file has not been created yet.", "", "After completion of the first cleaning",
                     "operation, the LOG will be created and", "may then be viewed and or printed."},
                    Buttons::kOk},
        MessageCase{32766, "HELP",
                    {"For some reason the HELP file can not be", "found, either it does not exist or is not",
                     " in the current directory. This program", "  should be started from the directory",
                     "      in which HDSWEEP.EXE resides."},
                    Buttons::kOk},
        MessageCase{72, "LOG",
                    {"There has been an error while trying to", "  read this disk, it may be damaged.", "",
                     " The LOG file can not be loaded under", " these conditions, operation aborted."},
                    Buttons::kOk},
        MessageCase{71, "HELP",
                    {"Drive is Not Ready:", "      Is the Drive door Closed?", "      Is the program Disk in the Drive?", "",
                     "  Correct the problem and press RETRY when", "ready or CANCEL to abort HELP view operation."},
                    Buttons::kRetryCancel},
        MessageCase{57, "LOG",
                    {"An unanticipated error occurred while", "trying to access the LOG file. If you",
                     "are unable to correct this error then", "press CANCEL otherwise press RETRY.", "",
                     "The error is: Device I/O error", "The error number is: 57"},
                    Buttons::kRetryCancel},
        MessageCase{1000, "HELP",
                    {"An unanticipated error occurred while", "trying to access the HELP file. If you",
                     "are unable to correct this error then", "press CANCEL otherwise press RETRY.", "",
                     "The error is: Unprintable error", "The error number is: 1000"},
                    Buttons::kRetryCancel}));

// ---- the request against real files ----

struct MissingCase {
  const char* file;
  bool as_directory;  // a directory of that name is not an ordinary file
  int number;
};

class MissingFileTest : public ViewingTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingFileTest, ExplainsWithOkOnlyAndShowsNoViewer) {
  const MissingCase& c = GetParam();
  if (c.as_directory) {
    // An assertion, because without the directory the case would pass merely as a missing file.
    ASSERT_EQ(::mkdir((dir / c.file).c_str(), 0755), 0);
  }
  std::vector<Shown> seen;
  See(seen);
  // Answers the single OK button; with no viewer to follow, View returns after it.
  display.Key(key::kEnter);
  View(c.file);
  MessageWindow w = ViewErrorWindow(c.number, KindWord(c.file));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Shown{w.title, w.text, {"OK"}}));
  // The expected title above is built with KindWord, the same helper the file name goes through,
  // so the word is checked once more against literals.
  EXPECT_EQ(seen[0].title.substr(0, seen[0].title.find(' ')), c.number == 32767 ? "LOG" : "HELP");
  EXPECT_EQ(display.bells, 1);
  EXPECT_TRUE(display.ScriptDone());
  // The file is turned down at the search, so no opening is tried, even for the directory.
  EXPECT_EQ(files.calls(Op::kOpenInput), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, MissingFileTest,
                         ::testing::Values(MissingCase{"hdsweep.log", false, 32767},
                                           MissingCase{"hdsweep.hlp", false, 32766},
                                           MissingCase{"hdsweep.log", true, 32767}));

// One failing file operation, answered with Retry or with Cancel/OK.
struct FaultCase {
  const char* name;
  Op op;
  // For a read, 2 means that the third line fails with two lines already taken.
  int after;  // this many calls succeed first
  int error;
  bool retry;
};

class FileFaultTest : public ViewingTest, public ::testing::WithParamInterface<FaultCase> {};

const std::string kHelpText = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n";

// A retried case sees two windows, first the error and then the viewer, and a case that gives up
// sees just the error. View has returned by the time of the checks, so the displayed text is
// collected by a step in the script.
TEST_P(FileFaultTest, RetryRepeatsOnlyTheFailedStepAndGivingUpClosesTheFile) {
  const FaultCase& c = GetParam();
  dir.Write("hdsweep.hlp", kHelpText);
  // The fault is armed after the help file is written and before View, so the calls counted
  // towards it are those of the viewing itself.
  files.FailAfter(c.op, c.after, c.error);
  std::vector<Shown> seen;
  std::string shown_text;
  See(seen);
  if (c.retry) {
    display.Key(key::kEnter);  // Retry has the focus
    See(seen);
    // Runs while the viewer is the top form; after the Esc that follows, the text box can no
    // longer be read this way.
    display.Then([&] { shown_text = tk.TopForm()->Ctl("txtViewer").Text(); });
    display.Key(key::kEscape);
  } else {
    // One key serves both button sets, so the case needs no knowledge of which window it gets.
    display.Key(key::kEscape);  // Cancel, or OK where that is the only button
  }
  View("hdsweep.hlp");

  MessageWindow w = ViewErrorWindow(c.error, "HELP");
  std::vector<std::string> buttons = w.buttons == Buttons::kOk ? std::vector<std::string>{"OK"}
                                                               : std::vector<std::string>{"Retry", "Cancel"};
  // Guards the access to seen[0] below; the exact number depends on the way out and is checked in
  // the branches.
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Shown{"HELP View Error Window", w.text, buttons}));
  EXPECT_EQ(display.bells, 1);
  EXPECT_EQ(files.open_files(), 0) << "the file is closed on every way out";
  EXPECT_TRUE(display.ScriptDone());
  if (c.retry) {
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "Help Viewer");
    EXPECT_EQ(shown_text, kHelpText) << "no line lost or doubled by the retry";
    // Five lines: one search, one opening, five reads, one close; the retry makes the failed
    // call once more and repeats nothing before it.
    const std::map<Op, int> normal = {{Op::kFind, 1}, {Op::kOpenInput, 1}, {Op::kReadLine, 5}, {Op::kClose, 1}};
    // With a read that fails after two lines, reads go from 5 to 6 while search, opening and close
    // stay at 1. A retry that began again from the opening would raise the other counts as well.
    for (auto [op, n] : normal) EXPECT_EQ(files.calls(op), n + (op == c.op ? 1 : 0)) << static_cast<int>(op);
  } else {
    EXPECT_EQ(seen.size(), 1u) << "the viewer is not shown";
  }
}

// Faults are placed at the search, the opening, the first, second, third and last read, and the
// close, so both the retried step and the clean-up are tried with the file at different stages.
INSTANTIATE_TEST_SUITE_P(
    Faults, FileFaultTest,
    ::testing::Values(FaultCase{"MediaErrorOnOpenGivesUp", Op::kOpenInput, 0, 72, false},
                      FaultCase{"MediaErrorOnReadGivesUp", Op::kReadLine, 2, 72, false},
                      FaultCase{"NotReadyOnSearchRetried", Op::kFind, 0, 71, true},
                      FaultCase{"NotReadyOnOpenRetried", Op::kOpenInput, 0, 71, true},
                      FaultCase{"NotReadyOnReadCancelled", Op::kReadLine, 1, 71, false},
                      FaultCase{"IoErrorOnReadRetried", Op::kReadLine, 2, 57, true},
                      FaultCase{"IoErrorOnCloseRetried", Op::kClose, 0, 57, true},
                      FaultCase{"IoErrorOnReadCancelled", Op::kReadLine, 4, 57, false},
                      FaultCase{"UnlistedNumberRetried", Op::kReadLine, 0, 1000, true}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// A failed read is read again without a new end test; a failed end test is made again.
TEST_F(ViewingTest, RetryRepeatsOnlyTheFailedEndTestOrRead) {
  dir.Write("hdsweep.hlp", kHelpText);
  // Five lines normally take 6 end tests, the last one true, and 5 reads. When the 4th end test
  // fails it is made again, giving 7 and 5. When the third read fails it is repeated without
  // another end test, giving 6 and 6.
  struct Case {
    int fail_end_test;  // 0: none
    bool fail_read;
    int end_tests, reads;
  } cases[] = {{4, false, 7, 5}, {0, true, 6, 6}};
  for (const Case& c : cases) {
    EndTestFaults faults(files, c.fail_end_test, 57);
    // The viewing goes through the counting wrapper, which sits on the fixture's files, so a read
    // fault set on those passes through it and is counted.
    Services q{tk, faults, *hw, printer, clock};
    if (c.fail_read) files.FailAfter(Op::kReadLine, 2, 57);
    std::string shown;
    display.Key(key::kEnter);  // Retry
    display.Then([&] { shown = tk.TopForm()->Ctl("txtViewer").Text(); }).Key(key::kEscape);
    ViewFile(q, "hdsweep.hlp", stats, drive_count);
    EXPECT_EQ(shown, kHelpText);
    EXPECT_EQ(faults.end_tests, c.end_tests);
    EXPECT_EQ(faults.reads, c.reads);
    EXPECT_TRUE(display.ScriptDone());
  }
  // One bell for the error window of each of the two cases.
  EXPECT_EQ(display.bells, 2);
  EXPECT_EQ(files.open_files(), 0);
}

TEST_F(ViewingTest, ViewingAgainAfterCancelReadsTheFileAfresh) {
  dir.Write("hdsweep.hlp", kHelpText);
  // Two lines have been read when the third fails, so there is partial text that must not turn up
  // in the second viewing.
  files.FailAfter(Op::kReadLine, 2, 57);
  display.Key(key::kEscape);  // Cancel the read error
  View("hdsweep.hlp");
  EXPECT_EQ(files.open_files(), 0);

  // The fault was used up by the first viewing, so this one reads all five lines without a window
  // in between.
  std::string shown;
  display.Then([&] { shown = tk.TopForm()->Ctl("txtViewer").Text(); }).Key(key::kEscape);
  View("hdsweep.hlp");
  EXPECT_EQ(shown, kHelpText) << "nothing kept from the cancelled read";
  EXPECT_EQ(files.open_files(), 0);
  EXPECT_TRUE(display.ScriptDone());
}

// ---- what the text holds ----

struct TextCase {
  const char* name;
  std::string file;
  std::string text;  // what the viewer shows
  int max_reads;     // ReadLine calls allowed: no more of the file is read than needed
};

std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// 98 characters and a two-character line end make lines of exactly 100, which keeps the capacity
// sums simple.
const std::string k98(98, 'x');
const std::string kLine100 = k98 + "\r\n";  // 100 characters, line end counted

class ViewTextTest : public ViewingTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ViewTextTest, WholeLinesUpToTheCapacity) {
  const TextCase& c = GetParam();
  // Written under the help file's name because the help text is shown as read, whereas a log gets
  // the statistics block added.
  dir.Write("hdsweep.hlp", c.file);
  std::string shown;
  display.Then([&] { shown = tk.TopForm()->Ctl("txtViewer").Text(); }).Key(key::kEscape);
  View("hdsweep.hlp");
  EXPECT_EQ(shown.size(), c.text.size());
  EXPECT_EQ(shown, c.text) << "the help text gets nothing added";
  // An upper limit, which shows that reading stops at the line that does not fit.
  EXPECT_LE(files.calls(Op::kReadLine), c.max_reads);
  EXPECT_EQ(display.bells, 0);
  EXPECT_TRUE(display.ScriptDone());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ViewTextTest,
    ::testing::Values(
        TextCase{"Empty", "", "", 0},
        TextCase{"NoFinalLineEnd", "first\r\nlast", "first\r\nlast\r\n", 2},
        TextCase{"LfAndCrEndLinesToo", "a\nb\rc\r\n", "a\r\nb\r\nc\r\n", 3},
        TextCase{"EmptyLinesKept", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n", 3},
        TextCase{"ExactlyFits", Repeat(kLine100, 315), Repeat(kLine100, 315), 315},
        TextCase{"ExactlyFitsWithoutFinalLineEnd", Repeat(kLine100, 314) + k98, Repeat(kLine100, 315), 315},
        TextCase{"OneCharacterMoreDropsTheLastLine", Repeat(kLine100, 314) + k98 + "x\r\n", Repeat(kLine100, 314), 315},
        TextCase{"StopsReadingAtTheFirstLineThatDoesNotFit",
                 Repeat(kLine100, 314) + std::string(99, 'y') + "\r\n" + Repeat("z\r\n", 5000), Repeat(kLine100, 314), 315},
        TextCase{"ALaterShortLineIsNotTakenInstead", Repeat(kLine100, 314) + std::string(200, 'y') + "\r\nz\r\n",
                 Repeat(kLine100, 314), 315},
        TextCase{"FirstLineTooLong", std::string(40000, 'q') + "\r\nshort\r\n", "", 1}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// What follows the log's lines with the fixture's statistics and one drive.
const std::string kLogBlock = std::string(74, '_') + "\r\n\r\nStatistics:\r\n    Current  Date: July 5, 1995\r\n"
                                                     "    Date Last Run: June 30, 1995\r\n    Drive A: cleaned 0 Times\r\n";

TEST_F(ViewingTest, AHugeLogIsNotReadWhole) {
  dir.Write("hdsweep.log", "first line\r\n");
  // Extends the file to 2 GiB of zero bytes without writing them, and skips the test where that
  // fails. off_t{2} keeps the shift out of int, where 2 << 30 would overflow 32 bits.
  if (::truncate((dir / "hdsweep.log").c_str(), off_t{2} << 30) != 0) GTEST_SKIP() << "no sparse files here";
  std::string shown;
  display.Then([&] { shown = tk.TopForm()->Ctl("txtViewer").Text(); }).Key(key::kEscape);
  View("hdsweep.log");
  EXPECT_EQ(shown, "first line\r\n" + kLogBlock);
  // The second read meets the run of zero bytes, which has no line end and cannot fit, so no
  // further read may follow.
  EXPECT_LE(files.calls(Op::kReadLine), 2);
  EXPECT_EQ(files.open_files(), 0);
}

TEST_F(ViewingTest, EmptyLogShowsOnlyTheStatisticsBlockAndEmptyHelpNothing) {
  // Both files exist, so these are empty texts and not missing files: each viewer opens and no
  // bell sounds.
  dir.Write("hdsweep.log", "");
  dir.Write("hdsweep.hlp", "");
  std::string log_text, help_text;
  std::vector<Shown> seen;
  See(seen);
  display.Then([&] { log_text = tk.TopForm()->Ctl("txtViewer").Text(); }).Key(key::kEscape);
  View("hdsweep.log");
  See(seen);
  display.Then([&] { help_text = tk.TopForm()->Ctl("txtViewer").Text(); }).Key(key::kEscape);
  View("hdsweep.hlp");

  ASSERT_EQ(seen.size(), 2u);
  // The spelling is the title's own and is compared exactly.
  EXPECT_EQ(seen[0].title, "Useage Log Viewer");
  EXPECT_EQ(log_text, kLogBlock);
  EXPECT_EQ(seen[1].title, "Help Viewer");
  EXPECT_EQ(help_text, "");
  EXPECT_EQ(display.bells, 0);
}

}  // namespace
}  // namespace hs::testing
