/*
 * Plays whole cleaning runs through CleanDrive on a headless display with a fake clock and traced
 * hardware, then checks the returned tally, the port trace and the files in a temporary directory.
 * A test queues all its input first and then calls Run, which works through the prompt, the run
 * and the note dialog and checks that the script was used up. An empty result means that the run
 * was not counted. A tally carries the new statistics, and the two data files show what was
 * recorded.
 */
#include "cleaning/clean_drive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/errors.h"
#include "platform/terminal/input.h"
#include "support/headless_program.h"
#include "support/temp_dir.h"

namespace hs {
namespace {

using support::ReadFile;

struct CleanDriveTest : support::HeadlessTest {
  std::string FileBytes(const std::string& name) { return ReadFile(Path(name)); }
  bool DirEmpty() { return support::Entries(dir.path()).empty(); }
  // OK at the prompt, a one-second run, then the note; at_note runs once the note dialog is up.
  void CompletedRun(const std::string& note, std::function<void()> at_note = [] {}) {
    // Enter accepts the prompt and two Tabs reach the seconds setting. It opens at 30, so 29 Ups
    // bring it down to 1.
    display.Key(key::kEnter).Key(key::kTab).Key(key::kTab);
    for (int k = 0; k < 29; ++k) display.Key(key::kUp);
    // Idle fills the single yield of the one-second run with no input; without it the next item of
    // the script would be read during the run instead of in the note dialog.
    display.Alt('c').Idle().Then(std::move(at_note)).Type(note).Key(key::kEnter);
  }
  // A run from the statistics the main window read from the file.
  std::optional<Tally> Run(int d, const Statistics& before = {}) {
    // Both halves of the tally start out equal, as they are when every earlier run has been
    // recorded.
    std::optional<Tally> r = CleanDrive(s, d, {before, before});
    EXPECT_TRUE(display.ScriptDone());
    return r;
  }
  int PortWrites() {
    int n = 0;
    // Switching the motor off is traced as "motor-off" and so is not counted here: the result is
    // one write for each second the motor ran.
    for (auto& l : trace->lines) n += l.find("write-port") != std::string::npos;
    return n;
  }
};

TEST_F(CleanDriveTest, PromptNamesTheDriveUnderItsTitle) {
  display.Then([&] {
    // Values no match can give, so that a missing prompt line is noticed below.
    int row = -1;
    std::size_t col = std::string::npos;
    bool title = false;
    for (int r = 0; r < 25; ++r) {
      std::string line = display.Row(r);
      if (line.find(" Ready to Clean drive ") != std::string::npos) title = true;
      if (auto c = line.find("Insert Cleaning disk into drive "); c != std::string::npos) {
        row = r;
        col = c;
      }
    }
    EXPECT_TRUE(title);
    // Stops before the row and column are used as positions. It leaves only this callback, and the
    // Esc queued after it still closes the prompt.
    ASSERT_GE(row, 0);
    EXPECT_EQ(display.Row(row, static_cast<int>(col), 34), "Insert Cleaning disk into drive A ");
    EXPECT_EQ(display.Row(row + 1, static_cast<int>(col), 29), "     (Press Cancel to abort) ");
    bool ok = false, cancel = false;
    for (int r = row + 2; r < 25; ++r) {
      ok |= display.Row(r).find(" OK ") != std::string::npos;
      cancel |= display.Row(r).find("Cancel") != std::string::npos;
    }
    EXPECT_TRUE(ok && cancel);
  });
  display.Key(key::kEscape);
  Run(0);
}

struct Script {
  const char* name;
  std::function<void(HeadlessDisplay&)> input;
};
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class NothingRecorded : public CleanDriveTest, public ::testing::WithParamInterface<Script> {};

TEST_P(NothingRecorded, EndsWithTheFocusOnTheMainWindowAndNothingCounted) {
  // Counts other than zero and an older date, so the call starts from statistics worth keeping.
  const Statistics before{"June 30, 1995", 3, 4};
  GetParam().input(display);
  const std::optional<Tally> r = Run(0, before);
  EXPECT_FALSE(r) << "nothing changes";
  EXPECT_TRUE(DirEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NothingRecorded,
    ::testing::Values(Script{"EscAtPrompt", [](HeadlessDisplay& d) { d.Key(key::kEscape); }},
                      Script{"CancelAtPrompt", [](HeadlessDisplay& d) { d.Alt('c'); }},
                      Script{"TabEnterAtPrompt", [](HeadlessDisplay& d) { d.Key(key::kTab).Key(key::kEnter); }},
                      Script{"QuitBeforeClean", [](HeadlessDisplay& d) { d.Key(key::kEnter).Alt('q'); }},
                      Script{"EscBeforeClean", [](HeadlessDisplay& d) { d.Key(key::kEnter).Key(key::kEscape); }},
                      Script{"CancelDuringRun", [](HeadlessDisplay& d) { d.Key(key::kEnter).Alt('c').Then([] {}).Key(key::kEscape); }}),
    [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

TEST_F(CleanDriveTest, CancelAtThePromptLeavesTheHardwareAlone) {
  display.Key(key::kEscape);
  Run(1);
  EXPECT_TRUE(trace->lines.empty());
}

TEST_F(CleanDriveTest, ACancelledRunRanTheMotorButIsNotCounted) {
  // The empty callback takes up the yield after the first second, so Esc is read after the second
  // one. That is why two port writes are expected.
  display.Key(key::kEnter).Alt('c').Then([] {}).Key(key::kEscape);
  const std::optional<Tally> r = Run(1);
  EXPECT_FALSE(r) << "nothing changes";
  EXPECT_EQ(PortWrites(), 2);
  EXPECT_NE(trace->lines.at(1).find("write-port 03F2 2D"), std::string::npos);
}

TEST_F(CleanDriveTest, ACompletedRunOnDriveBIsCountedNotedAndRecorded) {
  bool note_dialog = false;
  CompletedRun("New pads", [&] {
    for (int r = 0; r < 25; ++r) note_dialog |= display.Row(r).find(" Log Note ") != std::string::npos;
    // Checked while the note dialog is open: neither file may exist until the note has been saved.
    EXPECT_TRUE(DirEmpty());
  });
  const std::optional<Tally> r = Run(1, {"June 30, 1995", 2, 4});
  EXPECT_TRUE(note_dialog);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->shown, (Statistics{"July 5, 1995", 2, 5}));
  EXPECT_NE(trace->lines.at(1).find("write-port 03F2 2D"), std::string::npos);
  EXPECT_EQ(FileBytes("hdsweep.ini"), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n2\r\n5\r\n");
  std::string entry = " B:    July 5, 1995";
  // The 19 characters up to the end of the date are padded to 26. With the two blanks that follow,
  // the note starts at offset 28 whatever the length of the date.
  entry.resize(26, ' ');
  entry += "  New pads\r\n";
  std::string log = FileBytes("hdsweep.log");
  // A log shorter than the entry would make the subtraction below wrap around and substr throw.
  ASSERT_GE(log.size(), entry.size());
  EXPECT_EQ(log.substr(log.size() - entry.size()), entry);
}

struct CountCase {
  int drive;
  std::int16_t before;
  std::int16_t after;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << "drive " << c.drive << " from " << c.before; }

class Counting : public CleanDriveTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(Counting, ACompletedRunAddsOneAndStopsAtTheTop) {
  const CountCase& c = GetParam();
  // The cleaned drive starts from the case's count and the other one from 7, so a run added to the
  // wrong drive shows up.
  Statistics before;
  (c.drive == 0 ? before.count_a : before.count_b) = c.before;
  (c.drive == 0 ? before.count_b : before.count_a) = 7;
  CompletedRun("");
  const std::optional<Tally> r = Run(c.drive, before);
  ASSERT_TRUE(r);
  const Statistics& after = r->shown;
  EXPECT_EQ(after.Count(c.drive), c.after);
  EXPECT_EQ(after.Count(1 - c.drive), 7);
  std::string a = std::to_string(after.count_a), b = std::to_string(after.count_b);
  EXPECT_EQ(FileBytes("hdsweep.ini"), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n" + a + "\r\n" + b + "\r\n");
}

// The count is a 16-bit number: 32766 goes to 32767 and stays there instead of wrapping to a
// negative value. A negative count is taken as it is, so -5 becomes -4.
INSTANTIATE_TEST_SUITE_P(Counts, Counting,
                         ::testing::Values(CountCase{0, 0, 1}, CountCase{1, 0, 1}, CountCase{0, 32766, 32767},
                                           CountCase{0, 32767, 32767}, CountCase{1, 32767, 32767}, CountCase{1, -5, -4}));

// Esc read at the yield after second k stops the run there: k motor seconds, k steps of 17 or
// 18 ticks on the fake clock, and nothing counted or recorded, the last second included.
TEST_F(CleanDriveTest, EscDuringSecondKGivesExactlyKMotorSecondsAndNoRecord) {
  // The first two seconds, one in the middle and the last two of the 30 the run lasts by default.
  for (int k : {1, 2, 15, 29, 30}) {
    SCOPED_TRACE("Esc in second " + std::to_string(k));
    // The trace is shared by all rounds, so the writes of the round before would be counted again.
    trace->lines.clear();
    display.Key(key::kEnter).Alt('c');
    // One empty callback for each yield to be passed: for k = 15 there are 14, and Esc is read at
    // the fifteenth.
    for (int i = 1; i < k; ++i) display.Then([] {});
    display.Key(key::kEscape);
    const Clock::TimePoint start = clock.now;
    const std::optional<Tally> r = Run(0, {"June 30, 1995", 2, 4});
    EXPECT_FALSE(r) << "nothing changes";
    EXPECT_EQ(PortWrites(), k);
    const auto events = support::TraceEvents(trace->lines);
    EXPECT_EQ(events.back(), "motor-off 03F2 0C");
    const double ticks = std::chrono::duration<double>(clock.now - start).count() * pc::kTicksPerSecond;
    EXPECT_GE(ticks, 17.0 * k);
    // The extra tick leaves room for rounding. For k = 30 the run may take from 510 to 541 ticks.
    EXPECT_LE(ticks, 18.0 * k + 1);
    EXPECT_TRUE(DirEmpty());
  }
}

// The run is counted once it is completed, whatever the recording achieves: a statistics file
// that cannot be written, given up with Cancel, still leaves the run counted on screen.
TEST_F(CleanDriveTest, ACompletedRunStaysCountedWhenItsRecordingIsGivenUp) {
  files.Fail(FileOp::kReplace, err::kPermissionDenied, 1, "hdsweep.ini");
  CompletedRun("");
  display.Idle().Key(key::kEscape);  // Cancel in the recording error window
  const std::optional<Tally> r = Run(0, {"June 30, 1995", 2, 4});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->shown.count_a, 3);
  EXPECT_EQ(r->shown.count_b, 4);
  // The statistics are written before the log, and giving up on them skips the log steps as well.
  EXPECT_FALSE(support::Entries(dir.path()).count("hdsweep.log"));
}

// Ended while the note is being typed: the completed run is recorded with the default note, as
// Enter would, and the end goes on.
TEST_F(CleanDriveTest, AnEndWhileTheNoteWaitsRecordsTheRunWithTheDefaultNote) {
  // Zero means that no signal is pending. The hook sees the change made by the callback below
  // because it holds this variable by reference.
  int signal = 0;
  tk.pending_signal = [&] { return signal; };
  display.Key(key::kEnter).Key(key::kTab).Key(key::kTab);
  for (int k = 0; k < 29; ++k) display.Key(key::kUp);
  // No Enter follows the typing, so it is the signal alone that ends the dialog.
  display.Alt('c').Idle().Type("half a no").Then([&] { signal = SIGTERM; });
  try {
    // The exception leaves Run before its own check of the script.
    Run(1, {"June 30, 1995", 2, 4});
    FAIL() << "expected the end";
  } catch (const Interrupted& i) {
    EXPECT_EQ(i.signal, SIGTERM);
  }
  EXPECT_EQ(FileBytes("hdsweep.ini"), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n2\r\n5\r\n");
  const std::string log = FileBytes("hdsweep.log");
  EXPECT_NE(log.find(" B:    July 5, 1995         Routine Maintenance\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("half"), std::string::npos);
  EXPECT_FALSE(hw->MotorOn());
}

}  // namespace
}  // namespace hs
