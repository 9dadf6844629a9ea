// Writing lines to a file, and the free space the services report.
#include "platform/files/posix_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "platform/system/errors.h"
#include "platform/files_fixture.h"
#include "support/error_of.h"

namespace hs {
namespace {

using support::Entries;
using support::ErrorOf;
using support::ReadFile;

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(FilesTest, OutputTruncatesAndAppendExtends) {
  // Two lines are replaced by one, so both the content and the length have to change.
  WriteRaw(dir_ / "LOG.TXT", "old\r\nold\r\n");
  auto out = files_.Open("LOG.TXT", OpenMode::kOutput);
  out->WriteLine("new");
  out->Close();
  EXPECT_EQ(ReadFile(dir_ / "LOG.TXT"), "new\r\n");

  auto app = files_.Open("LOG.TXT", OpenMode::kAppend);
  // An empty line is not dropped: it adds a line end and nothing else.
  app->WriteLine("");
  // Built from a pointer and a length because the middle byte is zero. Lines are written as raw
  // bytes, not as C strings or converted text.
  app->WriteLine(std::string("\xB0\0x", 3));
  app->Close();
  EXPECT_EQ(ReadFile(dir_ / "LOG.TXT"), std::string("new\r\n\r\n\xB0\0x\r\n", 12));
}

TEST_F(FilesTest, WritingFindsAnExistingNameInAnyCase) {
  WriteRaw(dir_ / "HDSWEEP.LOG", "first\r\n");
  // Append has to find the upper-case file first; the check of the whole directory then rules out
  // a second one.
  auto app = files_.Open("hdsweep.log", OpenMode::kAppend);
  app->WriteLine("second");
  app->Close();
  EXPECT_EQ(Entries(dir_.path()), std::set<std::string>{"HDSWEEP.LOG"});
  EXPECT_EQ(ReadFile(dir_ / "HDSWEEP.LOG"), "first\r\nsecond\r\n");
}

TEST_F(FilesTest, WritingCreatesUnderTheNameAsGiven) {
  for (OpenMode mode : {OpenMode::kOutput, OpenMode::kAppend}) {
    // A separate name for each mode, so the append pass starts from a missing file and not from
    // the one that output has just made.
    std::string name = mode == OpenMode::kOutput ? "New.Out" : "New.App";
    auto file = files_.Open(name, mode);
    file->WriteLine("x");
    file->Close();
    EXPECT_EQ(ReadFile(dir_ / name), "x\r\n") << name;
  }
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"New.App", "New.Out"}));
}

TEST_F(FilesTest, DroppingAnOpenFileKeepsWhatWasWritten) {
  {
    auto file = files_.Open("KEEP.TXT", OpenMode::kOutput);
    // There is deliberately no Close: leaving the block destroys the file object, which must not
    // lose the line.
    file->WriteLine("kept");
  }
  EXPECT_EQ(ReadFile(dir_ / "KEEP.TXT"), "kept\r\n");
}

TEST_F(FilesTest, UsingAFileTheWrongWayIsRefused) {
  WriteRaw(dir_ / "IN.TXT", "line\r\n");
  auto in = files_.Open("IN.TXT", OpenMode::kInput);
  auto out = files_.Open("OUT.TXT", OpenMode::kOutput);
  // Both files are still open, so these errors come from the mode alone. Reading a number is
  // refused in the same way as reading a line.
  EXPECT_EQ(ErrorOf([&] { in->WriteLine("x"); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { out->ReadLine(); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { out->ReadNumber(); }), err::kBadFileMode);
  in->Close();
  out->Close();
  // These calls fit the modes of their files, so only the closed state can be the reason for
  // refusal.
  EXPECT_EQ(ErrorOf([&] { in->ReadLine(); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { out->WriteLine("x"); }), err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { out->Close(); }), 0);
  // The refused write must not have reached the input file.
  EXPECT_EQ(ReadFile(dir_ / "IN.TXT"), "line\r\n");
}

// ---------------------------------------------------------------------------------------------
// Free space

TEST(SaturateFreeBytesTest, ClampsAtTheLargestCount) {
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t blocks, block_size;
    std::int32_t expected;
  };
  // Small products are exact, as 3 x 512 = 1536. From 2147483647 upwards the answer stays at that
  // value, so a huge disk never shows as negative or as empty. 2^33 x 2^33 is 2^66, which 64 bits
  // would reduce to 0.
  const Case cases[] = {
      {0, 4096, 0},
      {3, 512, 1536},
      {524287, 4096, 2147479552},
      {524288, 4096, 2147483647},               // exactly 2 GiB
      {2147483647, 1, 2147483647},
      {2147483648, 1, 2147483647},
      {std::uint64_t{1} << 33, std::uint64_t{1} << 33, 2147483647},  // product wraps 64 bits to 0
      {kMax64, kMax64, 2147483647},
      {kMax64, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturateFreeBytes(c.blocks, c.block_size), c.expected) << c.blocks << " x " << c.block_size;
  }
}

}  // namespace
}  // namespace hs
