// The recording error window: its message and buttons for each error number, and what Retry
// and giving up do to the files.
#include "cleaning/record_run.h"

#include "cleaning/recording_fixture.h"

namespace hs::recording_test {
namespace {

// ---------------------------------------------------------------------------------------------
// The messages.

TEST(RecordingErrorWindowTest, MessagesAndButtonsByErrorNumber) {
  // The opening shared by every error number without a message of its own. The rows below add the
  // error's text and its number.
  const std::string generic = Joined({"An unanticipated error occurred while", " trying to update the data files. If",
                                      "   you are unable to correct this", "      error then press cancel.", ""});
  // The opening for error 61, the one message that uses the free space given.
  const std::string disk_full =
      Joined({"There is not enough free disk space left on this drive",
              "to successfully write to the data files. This means that",
              "the current Drive Cleaning session will not be updated.", "",
              "You will need to free some disk space before the logging", "features can be utilized.", ""});
  struct Case {
    int error;
    std::int32_t free_space;
    std::string text;
    Buttons buttons;
  };
  // Errors 72 and 61 offer OK alone, the others Retry and Cancel. The byte count is written with
  // its sign or a blank in front, hence "are 312" but "are-5"; the error number always follows a
  // blank, as in "is: -3". Numbers without a known text, such as 9999, become "Unprintable error".
  const Case cases[] = {
      {72, 5000,
       Joined({"   This disk appears to be damaged.", "", "The current cleaning session can not",
               "      be logged onto this disk."}),
       Buttons::kOk},
      {71, 5000,
       Joined({"Drive is Not Ready:", "      Is there a Disk in the Drive?", "      Is the Drive door Closed?", "",
               " Correct the problem and press RETRY when", "ready or CANCEL to abort logging operation."}),
       Buttons::kRetryCancel},
      {70, 5000,
       Joined({"          This disk is Write Protected!", "", "  You will need to remove the write protection",
               "on this disk before the current cleaning session", "can be logged to disk. Press RETRY when ready or",
               "     CANCEL to abort the logging operation."}),
       Buttons::kRetryCancel},
      {61, 312, disk_full + "\r\nThere are 312 bytes available on this drive.", Buttons::kOk},
      {61, 0, disk_full + "\r\nThere are 0 bytes available on this drive.", Buttons::kOk},
      {61, -5, disk_full + "\r\nThere are-5 bytes available on this drive.", Buttons::kOk},
      {61, 2147483647, disk_full + "\r\nThere are 2147483647 bytes available on this drive.", Buttons::kOk},
      {57, 5000, generic + "\r\nThe error is: Device I/O error\r\nThe error number is: 57\r\n\r\n",
       Buttons::kRetryCancel},
      {75, 5000, generic + "\r\nThe error is: Path/File access error\r\nThe error number is: 75\r\n\r\n",
       Buttons::kRetryCancel},
      {25, 5000, generic + "\r\nThe error is: Device fault\r\nThe error number is: 25\r\n\r\n", Buttons::kRetryCancel},
      {62, 5000, generic + "\r\nThe error is: Input past end of file\r\nThe error number is: 62\r\n\r\n",
       Buttons::kRetryCancel},
      {9999, 5000, generic + "\r\nThe error is: Unprintable error\r\nThe error number is: 9999\r\n\r\n",
       Buttons::kRetryCancel},
      {-3, 5000, generic + "\r\nThe error is: Unprintable error\r\nThe error number is: -3\r\n\r\n",
       Buttons::kRetryCancel},
  };
  for (const Case& c : cases) {
    MessageWindow w = RecordingErrorWindow(c.error, c.free_space);
    EXPECT_EQ(w.text, c.text) << c.error << " / " << c.free_space;
    EXPECT_EQ(w.buttons, c.buttons) << c.error;
  }
}

// ---------------------------------------------------------------------------------------------
// The recording error window.

TEST_F(RecordRunTest, EachMessageRowWithItsButtonsAndTheBell) {
  const int errors[] = {72, 71, 70, 61, 57, 75, 76, 67, 25};
  for (int error : errors) {
    SCOPED_TRACE(error);
    // Drops what the round before had set up, so that each round meets its own error and no other.
    files.Heal();
    files.SetFreeSpace(4321);
    files.Fail(FileOp::kReplace, error, 1, "hdsweep.ini");
    // The last argument is the number of bells heard before this window opens. Esc closes both
    // kinds of window, the one with OK alone and the one with Retry and Cancel.
    m.Answer(Expected(error, 4321), key::kEscape, display.bells);
    m.Record();
    EXPECT_TRUE(display.ScriptDone());
    EXPECT_TRUE(DataEntries(dir.path()).empty()) << "Esc gives the recording up";
  }
  // One bell for each window, 9 in all.
  EXPECT_EQ(display.bells, static_cast<int>(std::size(errors)));
}

TEST_F(RecordRunTest, RetryRunsTheFailedStepAgainAndTheRecordingCompletes) {
  struct Case {
    FileOp op;
    std::string name;
    // A retry starts at the beginning of the failed step, which need not be the call that failed:
    // a failed replace of the statistics goes back to the find before it.
    std::string next_call;  // where the retry starts
    bool locked = true;     // a file step: the lock is dropped while the window waits, then taken again
  };
  // In the order in which a recording makes these calls, from the free space to the closing of the
  // log.
  const Case cases[] = {
      {FileOp::kFreeSpace, "", "free-space", false},
      {FileOp::kReplace, "hdsweep.ini", "find hdsweep.ini"},  // the step reads the file again first
      {FileOp::kFind, "hdsweep.log", "find hdsweep.log"},
      {FileOp::kReplace, "hdsweep.log", "find hdsweep.log"},  // the header step tests for the log again
      {FileOp::kOpenAppend, "hdsweep.log", "open-append hdsweep.log"},
      {FileOp::kWriteLine, "hdsweep.log", "write-line hdsweep.log"},
      {FileOp::kClose, "hdsweep.log", "close hdsweep.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FileOpName(c.op) + (" " + c.name));
    // Without the old files each case is a first recording, which has to create the statistics and
    // write the log's header.
    fs::remove(dir / "hdsweep.ini");
    fs::remove(dir / "hdsweep.log");
    files.Heal();
    files.ClearLog();
    // Fails once only, so the retry gets through.
    files.Fail(c.op, err::kDiskNotReady, 1, c.name);
    m.Answer(Expected(err::kDiskNotReady, 0), key::kEnter, display.bells);  // Retry has the focus
    int bells = display.bells;
    m.Record();
    EXPECT_EQ(display.bells, bells + 1);
    EXPECT_EQ(Ini(), kIniA);
    // One header and one line: a step that is run again must not leave its output twice.
    EXPECT_EQ(Log(), kHeader + kLineA);
    EXPECT_EQ(files.open_files(), 0);
    const auto& log = files.log();
    auto failed = std::find_if(log.begin(), log.end(),
                               [](const std::string& e) { return e.find(" failed ") != std::string::npos; });
    // Needed before failed + 1 is formed, which would be past the end if no call had failed.
    ASSERT_NE(failed, log.end());
    std::vector<std::string> after(failed + 1, log.end());
    std::vector<std::string> expected = {c.next_call};
    // The lock is released before the window waits for its answer and is taken again before the
    // step is repeated.
    if (c.locked) expected = {"unlock", "lock hdsweep.ini", c.next_call};
    // Only the first calls after the failure are compared. Taking the smaller size keeps a short
    // log from being padded with empty entries.
    after.resize(std::min(after.size(), expected.size()));
    EXPECT_EQ(after, expected);
  }
}

TEST_F(RecordRunTest, TheLogLineReadsTheClockAgainAfterAnErrorWindowWaitedPastMidnight) {
  // The statistics are written on July 5; the log cannot be opened until the user, after
  // midnight, answers Retry: the line carries the day it was written, the statistics keep theirs.
  struct Case {
    FileOp op;
    std::string name;
    std::string ini_date;
    std::string log_date;
  };
  const Case cases[] = {
      {FileOp::kOpenAppend, "hdsweep.log", "July 5, 1995", "July 6, 1995"},
      // A statistics step retried after midnight writes the new day, and so does the line.
      {FileOp::kReplace, "hdsweep.ini", "July 6, 1995", "July 6, 1995"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "hdsweep.ini");
    fs::remove(dir / "hdsweep.log");
    files.Heal();
    // The callback of the round before has left the clock on July 6.
    clock.today = {1995, 7, 5};
    files.Fail(c.op, err::kDiskNotReady, 1, c.name);
    display
        .Then([this] {
          // Makes sure that the error window is up, so the day changes while it waits and not
          // before the failed step.
          ASSERT_EQ(TopWindow(m.tk).title, kTitle);
          clock.today = {1995, 7, 6};
        })
        .Key(key::kEnter);
    m.Record();
    EXPECT_EQ(Ini(), "[Headsweep v1.0]\r\n" + c.ini_date + "\r\n1\r\n0\r\n");
    EXPECT_EQ(Log(), kHeader + " A:    " + c.log_date + "         Routine Maintenance\r\n");
    // The date kept in memory must agree with the one in the file, even where the log line carries
    // a later day.
    EXPECT_EQ(m.stats.last_run_date, c.ini_date);
  }
}

TEST_F(RecordRunTest, AStepThatFailsAgainOpensTheWindowAgain) {
  files.SetFreeSpace(5000);
  // Two failures and two Retry answers, so the third attempt at opening the log succeeds.
  files.Fail(FileOp::kOpenAppend, err::kPermissionDenied, 2);
  m.Answer(Expected(70, 5000), key::kEnter, 0);
  // The first window has rung once by the time this one opens.
  m.Answer(Expected(70, 5000), key::kEnter, 1);
  m.Record();
  EXPECT_EQ(display.bells, 2);
  EXPECT_EQ(Log(), kHeader + kLineA);
  EXPECT_EQ(files.calls(FileOp::kOpenAppend), 3);
}

TEST_F(RecordRunTest, GivingUpLeavesTheFilesWholeAndClosesTheOpenOne) {
  // The counts are 0 and 2, so a file that was rewritten with drive A's run reads 1 and 2.
  const std::string old_ini = "[Headsweep v1.0]\r\nJune 30, 1995\r\n0\r\n2\r\n";
  const std::string old_log = kHeader + " B:    June 30, 1995        old\r\n";
  struct Case {
    const char* what;
    FileOp op;
    std::string name;
    int error;
    // Error 61 has a window with OK alone, which Enter closes; in the others Enter would choose
    // Retry, so Esc is used.
    int key;
    bool ini_rewritten;
    bool line_written;
  };
  // Ordered by how far the recording gets. From the log search on, the statistics are already
  // rewritten and stay so after giving up. In the last row the line has reached the log before the
  // close fails, so it stays there too.
  const Case cases[] = {
      {"free space unreadable", FileOp::kFreeSpace, "", 71, key::kEscape, false, false},
      {"statistics write-protected", FileOp::kReplace, "hdsweep.ini", 70, key::kEscape, false, false},
      {"statistics disk full", FileOp::kReplace, "hdsweep.ini", 61, key::kEnter, false, false},
      {"log search fails", FileOp::kFind, "hdsweep.log", 57, key::kEscape, true, false},
      {"log cannot be opened", FileOp::kOpenAppend, "hdsweep.log", 75, key::kEscape, true, false},
      {"line cannot be written", FileOp::kWriteLine, "hdsweep.log", 61, key::kEnter, true, false},
      {"line written, close fails", FileOp::kClose, "hdsweep.log", 25, key::kEscape, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are put back for each case, since the later cases change them.
    WriteFile(dir / "hdsweep.ini", old_ini);
    WriteFile(dir / "hdsweep.log", old_log);
    m.recorded = {"June 30, 1995", 0, 2};  // as read from old_ini, then drive A's run counted
    // Drive A's count goes from 0 to 1 in memory, while recorded still holds what the file says.
    m.stats = m.recorded.WithRun(0);
    files.Heal();
    files.ClearLog();
    files.SetFreeSpace(5000);
    files.Fail(c.op, c.error, -1, c.name);
    m.Answer(Expected(c.error, 5000), c.key, display.bells);
    m.Record();
    EXPECT_TRUE(display.ScriptDone());
    EXPECT_EQ(Ini(), c.ini_rewritten ? "[Headsweep v1.0]\r\nJuly 5, 1995\r\n1\r\n2\r\n" : old_ini);
    EXPECT_EQ(Log(), c.line_written ? old_log + kLineA : old_log);
    // The free space is asked for before the date is set, so that failure leaves the old date. A
    // failed statistics write comes after it, and the new date stays in memory although the file
    // keeps the old one.
    EXPECT_EQ(m.stats.last_run_date, c.op == FileOp::kFreeSpace ? "June 30, 1995" : "July 5, 1995");
    EXPECT_EQ(DataEntries(dir.path()), (std::set<std::string>{"hdsweep.ini", "hdsweep.log"}));
    // A log that was opened has to be closed however the recording ends. Where the opening itself
    // failed there is nothing to close. The rfind from position 0 tests whether the entry begins
    // with the text.
    if (files.calls(FileOp::kOpenAppend) > 0 && c.op != FileOp::kOpenAppend) {
      EXPECT_EQ(files.log().back().rfind("close hdsweep.log", 0), 0u) << "the open log is closed";
    }
    if (c.op != FileOp::kClose) {
      EXPECT_EQ(files.open_files(), 0);
    }
  }
}

TEST_F(RecordRunTest, AFailedHeaderLeavesNoLogBehind) {
  files.SetFreeSpace(5000);
  // The header is written with a replace of the log, so a full disk at this point must not leave a
  // part of it behind.
  files.Fail(FileOp::kReplace, err::kDiskFull, 1, "hdsweep.log");
  m.Answer(Expected(61, 5000), key::kEnter, 0);
  m.Record();
  // The statistics step came before the header and keeps its result.
  EXPECT_EQ(DataEntries(dir.path()), std::set<std::string>{"hdsweep.ini"});
  // The next recording starts the log afresh, header and all.
  m.Record();
  EXPECT_EQ(Log(), kHeader + kLineA);
}

// Sets or clears the immutable attribute, which refuses writing even to root; false where
// the file system has no such attribute.
bool SetImmutable(const std::string& path, bool on) {
  // Opening for reading is enough, as the attribute is changed through ioctl and not by writing to
  // the file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first, so that only the immutable bit changes and the others are
  // written back as they were.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Linux allows this bit to be changed only with the right privilege; without it the call fails
    // and the function returns false.
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(RecordRunTest, AReadOnlyLogGetsTheGenericMessageWithTextAndNumber) {
  const std::string old_log = kHeader + " B:    June 30, 1995        old\r\n";
  const std::string log_path = dir / "hdsweep.log";
  WriteFile(log_path, old_log);
  ASSERT_EQ(::chmod(log_path.c_str(), 0444), 0);
  struct Unlock {
    // Clears the attribute on every way out of the test, a failed ASSERT included. An immutable
    // file cannot be deleted, so the temporary directory could not be removed otherwise.
    std::string path;
    ~Unlock() { SetImmutable(path, false); }
  } unlock{log_path};
  // Root writes through permission bits; the immutable attribute stops it too, and where the
  // file system has none, the refusal is simulated as the open would report it.
  if (::geteuid() == 0 && !SetImmutable(log_path, true)) files.Fail(FileOp::kOpenAppend, 75, -1);
  files.SetFreeSpace(5000);
  display
      .Then([&] {
        Shown s = TopWindow(m.tk);
        EXPECT_EQ(s, Expected(75, 5000));
        EXPECT_NE(s.text.find("\r\nThe error is: Path/File access error\r\nThe error number is: 75\r\n\r\n"),
                  std::string::npos);
      })
      .Key(key::kEscape);
  m.Record();
  EXPECT_EQ(Ini(), kIniA);
  EXPECT_EQ(ReadFile(log_path), old_log);
  // The one replace is that of the statistics file; a second would mean that the header had been
  // written over the old log.
  EXPECT_EQ(files.calls(FileOp::kReplace), 1) << "the header step is skipped for an existing log";
  EXPECT_EQ(display.bells, 1);
}

}  // namespace
}  // namespace hs::recording_test
