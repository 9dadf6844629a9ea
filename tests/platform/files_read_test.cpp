// Reading text files: line ends, over-long lines, numbers, and reads that fail part-way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/system/errors.h"
#include "platform/files_fixture.h"
#include "support/error_of.h"
#include "scripted_file_syscalls.h"

namespace hs {
namespace {

using support::ErrorOf;

TEST_F(FilesTest, ReadLineSplitsOnEveryLineEnd) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"mixed", "a\r\n\nb\r\rc\n\r\n", {"a", "", "b", "", "c", ""}},
      {"blank lines", "\r\n\r\n", {"", ""}},
      {"no last line end", "one\r\ntwo", {"one", "two"}},
      {"only text", "x", {"x"}},
      {"empty file", "", {}},
      {"NUL and high bytes", "a\0b\r\n\xB0\xDB\xFF\r\n\0"s, {"a\0b"s, "\xB0\xDB\xFF", "\0"s}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    auto file = OpenWith(c.bytes);
    EXPECT_EQ(ReadAllLines(*file), c.lines) << c.what;
    EXPECT_TRUE(file->AtEnd()) << c.what;
    EXPECT_EQ(ErrorOf([&] { file->ReadLine(); }), err::kInputPastEnd) << c.what;
  }
}

// A CR LF split by the read buffer's edge must count once. Back-to-back CR LFs, at both
// parities, put a CR on the last byte of any buffer size.
TEST_F(FilesTest, CrLfAcrossBufferEdgeCountsOnce) {
  constexpr std::size_t kPairs = 100000;
  std::string pairs;
  for (std::size_t i = 0; i < kPairs; ++i) pairs += "\r\n";
  for (std::string first : {"", "x"}) {
    std::vector<std::string> lines(kPairs);
    lines[0] = first;
    auto file = OpenWith(first + pairs);
    std::vector<std::string> got = ReadAllLines(*file);
    EXPECT_EQ(got.size(), lines.size()) << "first line \"" << first << '"';
    EXPECT_TRUE(got == lines) << "first line \"" << first << '"';
  }
}

TEST_F(FilesTest, MixedLineEndsThroughALongFile) {
  std::mt19937 rng(1234);
  const char* ends[] = {"\r\n", "\n", "\r"};
  std::vector<std::string> lines;
  std::string bytes;
  std::string previous_end;
  while (bytes.size() < 200000) {
    std::string line(rng() % 300, 'a' + static_cast<char>(rng() % 26));
    std::string end = ends[rng() % 3];
    // A lone CR then an empty line ended by LF would read as one CR LF.
    if (previous_end == "\r" && line.empty() && end == "\n") end = "\r\n";
    bytes += line + end;
    lines.push_back(line);
    previous_end = end;
  }
  auto file = OpenWith(bytes);
  EXPECT_EQ(ReadAllLines(*file), lines);
}

// A line past the limit is cut there and the rest of it skipped: the next line read is the
// next line of the file, so a long date line cannot shift a count into its place.
TEST_F(FilesTest, OverlongLinesAreCutAndTheirRestSkipped) {
  const std::string max(kMaxLineLength, 'm');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"exactly the limit", max + "\r\nnext\r\n", {max, "next"}},
      {"limit then lone CR", max + "\rnext", {max, "next"}},
      {"limit then LF", max + "\nnext\n", {max, "next"}},
      {"twice the limit plus one", max + max + "z\r\nnext\r\n", {max, "next"}},
      {"one over, CR LF across the cut", max + "z\r\n\r\n", {max, ""}},
      {"over the limit at the end", "first\r\n" + max + "zz", {"first", max}},
  };
  for (const Case& c : cases) {
    auto file = OpenWith(c.bytes);
    EXPECT_EQ(ReadAllLines(*file), c.lines) << c.what;
  }
}

TEST_F(FilesTest, NumbersAfterAnOverlongLineAreTheirOwn) {
  auto file = OpenWith("[Headsweep v1.0]\r\n" + std::string(kMaxLineLength + 100, '9') + "\r\n7\r\n9\r\n");
  file->ReadLine();
  EXPECT_EQ(file->ReadLine().size(), kMaxLineLength);
  EXPECT_EQ(file->ReadNumber(), std::optional<std::int16_t>(7));
  EXPECT_EQ(file->ReadNumber(), std::optional<std::int16_t>(9));
  EXPECT_TRUE(file->AtEnd());
}

// Callers read only the start of what may be a huge file; it must not be slurped whole.
TEST_F(FilesTest, ReadsTheStartOfAHugeFileWithoutLoadingIt) {
  WriteRaw(dir_ / "BIG.HLP", "first\r\nsecond\r\n");
  if (::truncate((dir_ / "BIG.HLP").c_str(), off_t{3} << 30) != 0) GTEST_SKIP() << "no sparse files here";
  auto file = files_.Open("BIG.HLP", OpenMode::kInput);
  EXPECT_EQ(file->ReadLine(), "first");
  EXPECT_EQ(file->ReadLine(), "second");
  EXPECT_FALSE(file->AtEnd());
}

TEST_F(FilesTest, ReadNumberAcceptsOnlyAWholeSixteenBitNumber) {
  struct Case {
    std::string line;
    std::optional<std::int16_t> value;
  };
  const Case cases[] = {
      {" 12 ", 12},      {"-32768", -32768},    {"32767", 32767},     {"32768", std::nullopt},
      {"-32769", std::nullopt}, {"99999999999999999999", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"+5", 5},           {"1 2", std::nullopt}, {"12abc", std::nullopt},
      {"-", std::nullopt}, {"- 5", std::nullopt}, {"\t7\t", 7},        {"007", 7},
      {"  ", std::nullopt},
  };
  // Each case is followed by a marker line, which shows the case's line was consumed whole.
  std::string bytes;
  for (const Case& c : cases) bytes += c.line + "\r\n#\r\n";
  auto file = OpenWith(bytes);
  for (const Case& c : cases) {
    EXPECT_EQ(file->ReadNumber(), c.value) << '"' << c.line << '"';
    EXPECT_EQ(file->ReadLine(), "#") << '"' << c.line << '"';
  }
  EXPECT_EQ(ErrorOf([&] { file->ReadNumber(); }), err::kInputPastEnd);
}

TEST_F(FilesTest, ReadNumberTakesALastLineWithoutLineEnd) {
  auto file = OpenWith("42");
  EXPECT_EQ(file->ReadNumber(), 42);
  EXPECT_TRUE(file->AtEnd());
}


}  // namespace
}  // namespace hs

namespace hs {
namespace {

// Reads that fail part-way through a line, through the system-call seam.
class FailingReadTest : public ::testing::Test {
 protected:
  support::TempDir dir_;
  ScriptedFileSyscalls sys_;
  PosixFileServices files_{dir_.path(), sys_};
};

// A retry returns the whole line, wherever in it the read failed, and the lines after it.
TEST_F(FailingReadTest, RetryReadsTheLineThatFailedFromItsStart) {
  const std::string long_line = std::string(kMaxLineLength, 'L') + "tail";
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t read_limit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"mid-line", "abcdef\r\nnext\r\n", 3, {"abcdef", "next"}},
      {"between CR and LF", "abc\r\nnext\r\n", 4, {"abc", "next"}},
      {"after a lone CR", "abc\rnext\r\n", 4, {"abc", "next"}},
      {"in the skipped rest of a long line", long_line + "\r\nnext\r\n", kMaxLineLength + 2,
       {std::string(kMaxLineLength, 'L'), "next"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRaw(dir_ / "IN.TXT", c.bytes);
    sys_.LimitReads(c.read_limit);
    auto file = files_.Open("IN.TXT", OpenMode::kInput);
    sys_.Fail(ScriptedFileSyscalls::Call::kRead, EIO, 1, 1);  // the second read of the file
    std::vector<std::string> lines;
    int failures = 0;
    while (!file->AtEnd()) {
      try {
        lines.push_back(file->ReadLine());
      } catch (const DosError& e) {
        EXPECT_EQ(e.number(), err::kDeviceIoError);
        ++failures;
      }
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(lines, c.lines);
    file->Close();
  }
}

}  // namespace
}  // namespace hs
