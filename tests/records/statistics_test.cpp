/*
 * Tests for the code that reads and writes hdsweep.ini, a text file with a title line, the date of
 * the last run and two 16-bit counts. Read cases put bytes in a temporary directory, read them
 * over preset values and check which of those were replaced. Writing is checked by the exact
 * bytes, by reading them back and by making the replace step fail. Merging this copy's runs into
 * the file's counts is tested as plain arithmetic, and the last test bounds how much of a huge
 * damaged file is read.
 */
#include "records/statistics.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/system/errors.h"
#include "platform/system/clock.h"
#include "platform/files/posix_files.h"
#include "support/temp_dir.h"
#include "testing/faulty_files.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using support::TempDir;

struct StatisticsTest : ::testing::Test {
  TempDir dir;
  // Declaration order matters: disk is built from dir's path and files wraps disk, so each must be
  // constructed before the next.
  PosixFileServices disk{dir.path()};
  FaultyFiles files{disk};
  Statistics current;

  StatisticsTest() { Preset(); }
  // Values that differ from every file below, so "kept" and "read" cannot be confused.
  void Preset() { current = {"June 30, 1995", 7, 9}; }
  // The old values go in as the fallback and the result replaces them, so a test has to set
  // current before a read or it starts from the previous result.
  void Read() { current = ReadStatistics(files, current); }
  void ExpectValues(std::int16_t a, std::int16_t b, const std::string& date, const std::string& what = {}) {
    EXPECT_EQ(current.count_a, a) << what;
    EXPECT_EQ(current.count_b, b) << what;
    EXPECT_EQ(current.last_run_date, date) << what;
  }
};

// A file's bytes and the values expected after reading them over the preset ones; 7 or 9 here
// means that the count's line was missing or rejected.
struct ReadCase {
  const char* what;
  std::string bytes;
  std::int16_t a, b;
  std::string date;
};

const std::string kKept = "June 30, 1995";

// The counts are judged separately: with "12x" and then 6, the first keeps 7 and the second
// becomes 6, so a bad line does not stop the reading. The date is taken as plain text, even when
// it is empty or cut to "May 1, 19". 4294967297 is 2^32 + 1, which would pass as 1 if it were cut
// to 32 bits before the range check, so 7 is expected.
TEST_F(StatisticsTest, ReadsSoundFilesAndKeepsCurrentValuesForWhatADamagedFileLacks) {
  const ReadCase cases[] = {
      {"as written", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n12\r\n3\r\n", 12, 3, "July 4, 1995"},
      {"negative counts", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n-1\r\n-32768\r\n", -1, -32768, "July 4, 1995"},
      {"largest counts", "[Headsweep v1.0]\r\nJuly 4, 1995\r\n32767\r\n0\r\n", 32767, 0, "July 4, 1995"},
      {"commas read whole", "[Headsweep v1.0]\r\nJuly 4, 1995, a Tuesday, late\r\n1\r\n2\r\n", 1, 2,
       "July 4, 1995, a Tuesday, late"},
      {"any first line", "[Something else entirely]\r\nMay 1, 1995\r\n1\r\n2\r\n", 1, 2, "May 1, 1995"},
      {"empty first line", "\r\nMay 1, 1995\r\n1\r\n2\r\n", 1, 2, "May 1, 1995"},
      {"empty date line", "[Headsweep v1.0]\r\n\r\n1\r\n2\r\n", 1, 2, ""},
      {"extra lines", "[Headsweep v1.0]\r\nMay 1, 1995\r\n1\r\n2\r\n100\r\nmore\r\n", 1, 2, "May 1, 1995"},
      {"LF line ends", "[Headsweep v1.0]\nMay 1, 1995\n1\n2\n", 1, 2, "May 1, 1995"},
      {"mixed line ends", "[Headsweep v1.0]\r\nMay 1, 1995\n1\r\n2", 1, 2, "May 1, 1995"},
      {"blanks around numbers", "[Headsweep v1.0]\r\nMay 1, 1995\r\n  42  \r\n\t-5\t\r\n", 42, -5, "May 1, 1995"},
      {"plus sign", "[Headsweep v1.0]\r\nMay 1, 1995\r\n+4\r\n2\r\n", 4, 2, "May 1, 1995"},
      // Truncated, at every line boundary and inside lines.
      {"empty file", "", 7, 9, kKept},
      {"half a first line", "[Heads", 7, 9, kKept},
      {"first line only", "[Headsweep v1.0]\r\n", 7, 9, kKept},
      {"date without line end", "[Headsweep v1.0]\r\nMay 1, 19", 7, 9, "May 1, 19"},
      {"no counts", "[Headsweep v1.0]\r\nMay 1, 1995\r\n", 7, 9, "May 1, 1995"},
      {"count A only", "[Headsweep v1.0]\r\nMay 1, 1995\r\n5\r\n", 5, 9, "May 1, 1995"},
      {"count B without line end", "[Headsweep v1.0]\r\nMay 1, 1995\r\n5\r\n6", 5, 6, "May 1, 1995"},
      {"cut inside the CR LF", "[Headsweep v1.0]\r\nMay 1, 1995\r\n5\r", 5, 9, "May 1, 1995"},
      // Count lines that are not whole numbers in range keep that count only.
      {"words", "[Headsweep v1.0]\r\nMay 1, 1995\r\nmany\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"empty count line", "[Headsweep v1.0]\r\nMay 1, 1995\r\n\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"blanks only", "[Headsweep v1.0]\r\nMay 1, 1995\r\n5\r\n   \r\n", 5, 9, "May 1, 1995"},
      {"trailing junk", "[Headsweep v1.0]\r\nMay 1, 1995\r\n12x\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"fraction", "[Headsweep v1.0]\r\nMay 1, 1995\r\n1.5\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"two numbers", "[Headsweep v1.0]\r\nMay 1, 1995\r\n1 2\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"hex", "[Headsweep v1.0]\r\nMay 1, 1995\r\n0x10\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"double sign", "[Headsweep v1.0]\r\nMay 1, 1995\r\n--1\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"sign alone", "[Headsweep v1.0]\r\nMay 1, 1995\r\n5\r\n-\r\n", 5, 9, "May 1, 1995"},
      {"one above the range", "[Headsweep v1.0]\r\nMay 1, 1995\r\n32768\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"one below the range", "[Headsweep v1.0]\r\nMay 1, 1995\r\n5\r\n-32769\r\n", 5, 9, "May 1, 1995"},
      {"far out of range", "[Headsweep v1.0]\r\nMay 1, 1995\r\n99999999999999999999\r\n6\r\n", 7, 6, "May 1, 1995"},
      {"wraps to a small number in 32 bits", "[Headsweep v1.0]\r\nMay 1, 1995\r\n4294967297\r\n6\r\n", 7, 6,
       "May 1, 1995"},
  };
  for (const ReadCase& c : cases) {
    // Without this, a value read in the case before could pass for a kept one.
    Preset();
    dir.Write("hdsweep.ini", c.bytes);
    Read();
    ExpectValues(c.a, c.b, c.date, c.what);
    EXPECT_EQ(dir.Read("hdsweep.ini"), c.bytes) << c.what << ": reading must not write";
    EXPECT_EQ(files.open_files(), 0) << c.what;
  }
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"hdsweep.ini"});
}

TEST_F(StatisticsTest, NoFileKeepsTheValuesAndCreatesNothing) {
  current = {};
  Read();
  ExpectValues(0, 0, "");
  fs::create_directory(dir / "hdsweep.ini");  // not an ordinary file
  Read();
  ExpectValues(0, 0, "");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"hdsweep.ini"});
}

TEST_F(StatisticsTest, FindsTheFileInAnyLetterCase) {
  dir.Write("HDSWEEP.INI", "[Headsweep v1.0]\r\nMay 1, 1995\r\n1\r\n2\r\n");
  Read();
  ExpectValues(1, 2, "May 1, 1995");
}

// Errors from the file services never escape: what was read stays, the rest is kept.
TEST_F(StatisticsTest, DiskErrorsWhileReadingAreSwallowed) {
  const std::string sound = "[Headsweep v1.0]\r\nMay 1, 1995\r\n1\r\n2\r\n";
  struct Case {
    const char* what;
    FileOp op;
    // Calls of op that succeed before the failing one: for kReadLine, 0 hits the title line, 1 the
    // date and 3 count B.
    int skip;
    int error;
    std::int16_t a, b;
    std::string date;
  };
  // The expected values follow from how far the reader got. With three lines read, the date and
  // count A are new while count B keeps 9; a failing close comes after all four lines, so nothing
  // is lost.
  const Case cases[] = {
      {"search fails", FileOp::kFind, 0, err::kDiskNotReady, 7, 9, kKept},
      {"open fails", FileOp::kOpenInput, 0, err::kPathFileAccessError, 7, 9, kKept},
      {"first line unreadable", FileOp::kReadLine, 0, err::kDeviceIoError, 7, 9, kKept},
      {"date unreadable", FileOp::kReadLine, 1, err::kDiskMediaError, 7, 9, kKept},
      {"count B unreadable", FileOp::kReadLine, 3, err::kDeviceIoError, 1, 9, "May 1, 1995"},
      {"close fails", FileOp::kClose, 0, err::kDeviceIoError, 1, 2, "May 1, 1995"},
  };
  dir.Write("hdsweep.ini", sound);
  for (const Case& c : cases) {
    Preset();
    files.Heal();
    files.FailAfter(c.op, c.skip, c.error);
    EXPECT_NO_THROW(Read()) << c.what;
    ExpectValues(c.a, c.b, c.date, c.what);
    EXPECT_EQ(dir.Read("hdsweep.ini"), sound) << c.what;
  }
}

TEST_F(StatisticsTest, AFileThatFailsToReadPartWayIsStillClosed) {
  dir.Write("hdsweep.ini", "[Headsweep v1.0]\r\nMay 1, 1995\r\n1\r\n2\r\n");
  files.FailAfter(FileOp::kReadLine, 2, err::kDeviceIoError);
  Read();
  EXPECT_EQ(files.open_files(), 0);
  EXPECT_EQ(files.log().back(), "close hdsweep.ini");
}

TEST_F(StatisticsTest, WriteWritesFourLines) {
  WriteStatistics(files, {"July 5, 1995", 3, -2});
  EXPECT_EQ(dir.Read("hdsweep.ini"), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n3\r\n-2\r\n");
  // Nothing but the finished file may remain, so a temporary file used on the way would have to be
  // gone.
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"hdsweep.ini"});
}

TEST_F(StatisticsTest, WrittenFilesReadBackToTheSameValues) {
  // These values are easy to lose on the way through text: the counts include both 16-bit limits,
  // and an empty date still needs its own line, or the counts would move up by one.
  const Statistics cases[] = {
      {LongDate({1995, 9, 30}), 32767, -32768},  // the longest date text
      {LongDate({2024, 5, 1}), 0, 0},
      {LongDate({1999, 12, 31}), 1, 32767},
      {"", 4, 5},
  };
  for (const Statistics& c : cases) {
    WriteStatistics(files, c);
    Preset();
    Read();
    EXPECT_EQ(current, c) << c.last_run_date;
  }
}

// The old file has six lines and a name in capitals. The new content must drop the extra lines,
// yet go into the existing name instead of a lower-case file beside it.
TEST_F(StatisticsTest, WriteReplacesAnOddFileWhole) {
  dir.Write("HDSWEEP.INI", "whatever\nMay 1, 1995\n1\n2\nextra\nlines\n");
  WriteStatistics(files, {"July 5, 1995", 4, 5});
  EXPECT_EQ(dir.Read("HDSWEEP.INI"), "[Headsweep v1.0]\r\nJuly 5, 1995\r\n4\r\n5\r\n");
  EXPECT_EQ(dir.Entries(), std::set<std::string>{"HDSWEEP.INI"});
}

TEST_F(StatisticsTest, AFailedWriteKeepsTheOldFile) {
  const std::string old = "[Headsweep v1.0]\r\nMay 1, 1995\r\n1\r\n2\r\n";
  dir.Write("hdsweep.ini", old);
  files.Fail(FileOp::kReplace, err::kPermissionDenied);
  try {
    WriteStatistics(files, {"July 5, 1995", 4, 5});
    // Reached when nothing was thrown; unlike reading, writing has to pass its errors on to the
    // caller.
    ADD_FAILURE() << "the failure was not reported";
  } catch (const DosError& e) {
    EXPECT_EQ(e.number(), err::kPermissionDenied);
  }
  EXPECT_EQ(dir.Read("hdsweep.ini"), old);
}

// Each count becomes in_file + (shown - recorded), held within -32768 to 32767, and the date is
// the one in the file. If another copy moved the file from 3 to 5 while this one went from 3 to 4,
// the result is 5 + 1 = 6. At the top, 32766 + 2 = 32768 becomes 32767, so the sum must not be cut
// to 16 bits before it is limited.
TEST(AddOwnRuns, ThisCopysRunsGoOnTopOfTheFileWithinTheRange) {
  struct Case {
    const char* what;
    Statistics in_file, recorded, shown, written;
  };
  const Case cases[] = {
      {"nobody else wrote", {"d", 3, 4}, {"d", 3, 4}, {"d", 4, 4}, {"d", 4, 4}},
      {"another copy added runs", {"e", 5, 6}, {"d", 3, 4}, {"x", 4, 4}, {"e", 6, 6}},
      {"two own runs, one not yet recorded", {"d", 3, 4}, {"d", 3, 4}, {"d", 5, 4}, {"d", 5, 4}},
      {"the file was reset", {"", 0, 0}, {"d", 3, 4}, {"d", 3, 5}, {"", 0, 1}},
      {"no runs of its own", {"e", 9, 9}, {"d", 3, 4}, {"d", 3, 4}, {"e", 9, 9}},
      {"top of the range", {"d", 32767, 32766}, {"d", 0, 0}, {"d", 1, 2}, {"d", 32767, 32767}},
      {"bottom of the range", {"d", -32768, 0}, {"d", 5, 0}, {"d", 4, 0}, {"d", -32768, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(AddOwnRuns(c.in_file, c.recorded, c.shown), c.written) << c.what;
}

}  // namespace
}  // namespace hs

namespace hs {
namespace {

// A damaged statistics file whose first line is a gigabyte without a line end (sparse, so it
// costs no disk): start-up reads a bounded amount of it and keeps the defaults for the rest.
TEST(DamagedStatisticsTest, AGigabyteFirstLineIsNotReadThrough) {
  TempDir dir;
  const std::string ini = dir / "hdsweep.ini";
  { std::ofstream(ini) << "x"; }
  if (::truncate(ini.c_str(), off_t{1} << 30) != 0) GTEST_SKIP() << "no sparse files here";
  // A sound date and counts follow the long line. A reader that went through the whole gigabyte
  // would return 3 and 5, so the zeros expected below show that it gave up earlier.
  std::ofstream(ini, std::ios::app) << "\r\nJuly 4, 1995\r\n3\r\n5\r\n";
  // Bytes this process has read so far, as the kernel counts them.
  auto bytes_read = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
      if (key == "rchar:") return value;
    return -1LL;
  };
  PosixFileServices files(dir.path());
  const long long before = bytes_read();
  const Statistics s = ReadStatistics(files, {"", 0, 0});
  const long long read = bytes_read() - before;
  EXPECT_EQ(s.count_a, 0);
  EXPECT_EQ(s.count_b, 0);
  // The extra 64 KiB leaves room for buffering and for reading /proc/self/io itself, part of which
  // falls between the two samples.
  EXPECT_LE(read, static_cast<long long>(kMaxLineLength + kMaxSkippedLength + 64 * 1024)) << read << " bytes read";
}

}  // namespace
}  // namespace hs
