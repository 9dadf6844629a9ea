/*
 * Checks a wrapper that passes file calls on to real services in a temporary folder and makes
 * chosen ones fail with a given error. Failures are queued first, then calls are made through the
 * wrapper, and its counts, its log and the files on disk show which calls got through.
 */
#include "testing/faulty_files.h"

#include <gtest/gtest.h>

#include "platform/system/errors.h"
#include "platform/files/posix_files.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace hs {
namespace {

using support::ErrorOf;
using support::ReadFile;
using support::TempDir;


TEST(FaultyFilesTest, FailsChosenCallsByNameCountAndSkip) {
  TempDir dir;
  PosixFileServices disk(dir.path());
  FaultyFiles files(disk);
  // Fail takes the error and then how many times; FailAfter puts the number of calls to let
  // through before them. So other.txt succeeds once and then fails with 57.
  files.Fail(FileOp::kReplace, 70, 2, "HDSWEEP.INI").FailAfter(FileOp::kReplace, 1, 57, 1, "other.txt");
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("x.txt", {"a"}); }), 0) << "another name";
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("hdsweep.ini", {"a"}); }), 70) << "any letter case";
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("hdsweep.ini", {"a"}); }), 70);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("hdsweep.ini", {"b"}); }), 0) << "two times only";
  EXPECT_EQ(ReadFile(dir / "hdsweep.ini"), "b\r\n");
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("other.txt", {"a"}); }), 0) << "skipped";
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("other.txt", {"a"}); }), 57);
  EXPECT_EQ(files.calls(FileOp::kReplace), 6);
  EXPECT_EQ(files.log()[1], "replace hdsweep.ini failed 70");

  // A count of -1 lasts until Heal, and the failure wins over the free space set next. Heal leaves
  // that setting alone, so 399 shows up afterwards.
  files.Fail(FileOp::kFreeSpace, 71, -1);
  files.SetFreeSpace(399);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ErrorOf([&] { files.FreeSpace(); }), 71) << "fails every time";
  files.Heal();
  EXPECT_EQ(files.FreeSpace(), 399);
  files.SetFreeSpace(std::nullopt);
  EXPECT_EQ(files.FreeSpace(), disk.FreeSpace());
}

TEST(FaultyFilesTest, AFailedCloseLeavesTheFileOpenAndRealFailuresAreLogged) {
  TempDir dir;
  PosixFileServices disk(dir.path());
  FaultyFiles files(disk);
  // With no count given, a failure happens once, so the second WriteLine and the second Close
  // succeed.
  files.Fail(FileOp::kClose, 25).Fail(FileOp::kWriteLine, 61);
  auto f = files.Open("a.txt", OpenMode::kOutput);
  EXPECT_EQ(files.open_files(), 1);
  EXPECT_EQ(ErrorOf([&] { f->WriteLine("lost"); }), 61);
  f->WriteLine("kept");
  EXPECT_EQ(ErrorOf([&] { f->Close(); }), 25);
  EXPECT_EQ(files.open_files(), 1);
  f->Close();
  EXPECT_EQ(files.open_files(), 0);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "kept\r\n");
  EXPECT_EQ(ErrorOf([&] { files.Open("missing.txt", OpenMode::kInput); }), err::kFileNotFound);
  EXPECT_EQ(files.log().back(), "open-input missing.txt failed 53");
  EXPECT_EQ(files.open_files(), 0);
}

}  // namespace
}  // namespace hs
