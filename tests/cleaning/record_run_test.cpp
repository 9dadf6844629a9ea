// Recording a run: the files a recording that succeeds writes, and the free space it needs.
#include "cleaning/record_run.h"

#include "cleaning/recording_fixture.h"

namespace hs::recording_test {
namespace {

// ---------------------------------------------------------------------------------------------
// Recording that succeeds.

TEST_F(RecordRunTest, FirstRunCreatesTheStatisticsFileAndTheLogWithItsHeader) {
  m.Record();
  EXPECT_EQ(Ini(), kIniA);
  EXPECT_EQ(Log(), kHeader + kLineA);
  EXPECT_EQ(m.stats.last_run_date, "July 5, 1995");
  EXPECT_EQ(DataEntries(dir.path()), (std::set<std::string>{"hdsweep.ini", "hdsweep.log"}));
  EXPECT_EQ(display.bells, 0);
  // Free space first, the statistics before the log, one file open at a time, and every file
  // step under the recording lock.
  EXPECT_EQ(files.log(), (std::vector<std::string>{"free-space", "lock hdsweep.ini", "find hdsweep.ini",
                                                   "replace hdsweep.ini", "find hdsweep.log", "replace hdsweep.log",
                                                   "open-append hdsweep.log", "write-line hdsweep.log",
                                                   "close hdsweep.log", "unlock"}));
  EXPECT_EQ(files.open_files(), 0);
}

TEST_F(RecordRunTest, SecondRunAddsExactlyOneLine) {
  m.Record();
  clock.today = {1995, 7, 6};
  m.drive = 1;
  m.stats.count_b = 1;
  m.note = "x";
  m.Record();
  EXPECT_EQ(Log(), kHeader + kLineA + " B:    July 6, 1995         x\r\n");
  EXPECT_EQ(Ini(), "[Headsweep v1.0]\r\nJuly 6, 1995\r\n1\r\n1\r\n");
}

// Another copy in the same folder recorded runs after this one read the file: they are kept, and
// this run goes on top.
TEST_F(RecordRunTest, RunsAnotherCopyRecordedMeanwhileAreKept) {
  WriteFile(dir / "hdsweep.ini", "[Headsweep v1.0]\r\nJuly 1, 1995\r\n5\r\n3\r\n");
  m.Record();
  EXPECT_EQ(Ini(), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n6\r\n3\r\n");
  EXPECT_EQ(m.stats, (Statistics{"July 5, 1995", 6, 3}));
  EXPECT_EQ(m.recorded, m.stats);
}

// A recording given up leaves its run counted on screen; the next recording writes it too.
TEST_F(RecordRunTest, ARunWhoseRecordingWasGivenUpIsWrittenWithTheNext) {
  files.Fail(FileOp::kReplace, err::kPermissionDenied, 1, "hdsweep.ini");
  m.Answer(Expected(err::kPermissionDenied, m.disk.FreeSpace()), key::kEscape, 0);
  m.Record();
  EXPECT_FALSE(fs::exists(dir / "hdsweep.ini"));
  EXPECT_EQ(m.stats.count_a, 1);
  m.stats.count_a = 2;  // the next run of drive A
  m.Record();
  EXPECT_EQ(Ini(), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n2\r\n0\r\n");
  EXPECT_EQ(Log(), kHeader + kLineA);
}

TEST_F(RecordRunTest, AnExistingLogIsOnlyAppendedTo) {
  // Whatever it holds, and in whatever letter case its name is stored.
  WriteFile(dir / "HDSWEEP.LOG", "someone else's text\r\n");
  m.Record();
  EXPECT_EQ(ReadFile(dir / "HDSWEEP.LOG"), "someone else's text\r\n" + kLineA);
  EXPECT_EQ(DataEntries(dir.path()), (std::set<std::string>{"HDSWEEP.LOG", "hdsweep.ini"}));
}

TEST_F(RecordRunTest, EntryLinesPutTheDateAndTheNoteInTheirColumns) {
  struct Case {
    std::int16_t drive;
    Date today;
    std::string note;
    std::string line;
  };
  const Case cases[] = {
      {1, {1995, 7, 5}, "Routine Maintenance", " B:    July 5, 1995         Routine Maintenance"},
      {0, {1995, 5, 1}, "n", " A:    May 1, 1995          n"},
      {1, {1995, 9, 30}, "n", " B:    September 30, 1995   n"},  // longest date: one pad blank
      {0, {1995, 12, 25}, "  as entered  ", " A:    December 25, 1995      as entered  "},
  };
  std::string expected = kHeader;
  for (const Case& c : cases) {
    ASSERT_EQ(c.line.find(c.note), 28u) << "the table itself is off: " << c.line;
    m.drive = c.drive;
    clock.today = c.today;
    m.note = c.note;
    m.Record();
    expected += c.line + "\r\n";
  }
  EXPECT_EQ(Log(), expected);
}

// ---------------------------------------------------------------------------------------------
// Free space.

TEST_F(RecordRunTest, LessThan400BytesFreeWritesNothing) {
  struct Case {
    std::int32_t free_space;
    bool records;
  };
  const Case cases[] = {{399, false}, {400, true}, {0, false}, {-1, false}, {2147483647, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_space);
    fs::remove(dir / "hdsweep.ini");
    fs::remove(dir / "hdsweep.log");
    m.stats.last_run_date = "June 30, 1995";
    files.SetFreeSpace(c.free_space);
    int bells = display.bells;
    if (!c.records) m.Answer(Expected(61, c.free_space), key::kEscape, bells);
    m.Record();
    if (c.records) {
      EXPECT_EQ(Ini(), kIniA);
      EXPECT_EQ(Log(), kHeader + kLineA);
      EXPECT_EQ(display.bells, bells);
    } else {
      EXPECT_TRUE(DataEntries(dir.path()).empty());
      EXPECT_EQ(m.stats.last_run_date, "June 30, 1995");
      EXPECT_EQ(display.bells, bells + 1);
    }
    EXPECT_TRUE(display.ScriptDone());
  }
}

TEST_F(RecordRunTest, TheDiskFullMessageShowsTheMeasuredSpaceOnTheScreen) {
  files.SetFreeSpace(312);
  display
      .Then([&] {
        std::vector<std::string> lines = SplitLines(Expected(61, 312).text);
        // The lines stand one under another, starting in one column.
        auto block_at = [&](int r, int col) {
          for (std::size_t i = 0; i < lines.size(); ++i) {
            int n = static_cast<int>(lines[i].size());
            if (col + n > 80 || display.Row(r + static_cast<int>(i), col, n) != lines[i]) return false;
          }
          return true;
        };
        bool found = false;
        for (int r = 0; r + static_cast<int>(lines.size()) <= 25; ++r) {
          for (int col = 0; col < 80; ++col) found |= block_at(r, col);
        }
        EXPECT_TRUE(found) << "the message is not on the screen";
        bool title = false;
        for (int r = 0; r < 25; ++r) title |= display.Row(r).find(kTitle) != std::string::npos;
        EXPECT_TRUE(title);
      })
      .Key(key::kEnter);
  m.Record();
}
}  // namespace
}  // namespace hs::recording_test
