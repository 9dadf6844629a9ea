/*
 * Exercises the start-up check that decides between running the program and printing the
 * missing-files notice. Each test prepares a temporary folder, then calls Start with real file
 * services on it, a recording console and a callback standing for the program. The result is read
 * from the `ran` flag and the recorded console text, because the status is 0 either way.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/files/posix_files.h"
#include "shell/start.h"
#include "support/temp_dir.h"

namespace hs {
namespace {

namespace fs = std::filesystem;

using support::TempDir;

// Clears and bells go into the same string as the lines, so one comparison also checks their
// order.
struct RecordingConsole : Console {
  std::string out;
  void Clear() override { out += "<clear>"; }
  void PrintLine(const std::string& s) override { out += s + "\n"; }
  void Bell() override { out += "<bell>"; }
};

struct StartTest : ::testing::Test {
  TempDir dir;
  RecordingConsole console;
  bool ran = false;
  // File services are built at each call, after the test has put its files in place.
  int StartHere() {
    PosixFileServices files(dir.path());
    return Start(console, files, [&] {
      ran = true;
      return 0;
    });
  }
  void Touch(const std::string& name, const std::string& bytes = "") { dir.Write(name, bytes); }
};

TEST_F(StartTest, ZeroByteHelpFileCountsAsPresent) {
  Touch("hdsweep.hlp");
  EXPECT_EQ(StartHere(), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(console.out, "<clear>");
}

TEST_F(StartTest, UpperCaseHelpFileFromDosIsFound) {
  Touch("HDSWEEP.HLP", "help\r\n");
  EXPECT_EQ(StartHere(), 0);
  EXPECT_TRUE(ran);
}

TEST_F(StartTest, DirectoryOfThatNameCountsAsAbsent) {
  fs::create_directory(dir / "hdsweep.hlp");
  EXPECT_EQ(StartHere(), 0);
  EXPECT_FALSE(ran);
  EXPECT_NE(console.out.find("Program files not found!"), std::string::npos);
}

TEST_F(StartTest, NoticeByteForByteWithTheOtherFilesPresent) {
  Touch("hdsweep.ini", "[Headsweep v1.0]\r\n\r\n0\r\n0\r\n");
  Touch("hdsweep.log", "\r\n");
  EXPECT_EQ(StartHere(), 0);
  EXPECT_FALSE(ran);
  const std::string v = "\xBA", h67(67, '\xCD'), pad5(5, ' ');
  // Each row is 5 + 1 + 1 + 65 + 1 + 1 = 74 characters before the newline, the same as a border of
  // 5 + 1 + 67 + 1. The text may hold at most 65 characters, or the unsigned subtraction wraps
  // round.
  auto text = [&](const std::string& t) { return pad5 + v + " " + t + std::string(65 - t.size(), ' ') + " " + v + "\n"; };
  std::string expected = "<clear><bell>\n";
  expected += pad5 + "\xC9" + h67 + "\xBB\n";
  expected += text("******************* Program files not found! ********************");
  expected += pad5 + "\xCC" + h67 + "\xB9\n";
  expected += text("");
  expected += text("For Headsweep to work correctly, it must be started from");
  expected += text("the directory where the program files have been placed. Make that");
  expected += text("the current directory and restart program.");
  expected += text("");
  expected += pad5 + "\xCC" + h67 + "\xB9\n";
  expected += text("*** For help on changing directories consult your DOS manual. ***");
  expected += pad5 + "\xC8" + h67 + "\xBC\n";
  expected += "\n";
  EXPECT_EQ(console.out, expected);
  for (const auto& line : MissingFilesNotice()) EXPECT_EQ(line.size(), 74u);
}

TEST_F(StartTest, ProgramDirectoryEndsInOneSlash) {
  PosixFileServices files(dir.path());
  // An ordinary folder gains a slash, while the root already ends in one and must not become "//".
  EXPECT_EQ(ProgramDirectory(files), fs::path(dir.path()).string() + "/");
  PosixFileServices root("/");
  EXPECT_EQ(ProgramDirectory(root), "/");
}

}  // namespace
}  // namespace hs
