/*
 * Checks how the command line is understood, first by calling the parser and the text functions
 * directly, then by running the built program through the shell. The direct tests compare parsed
 * results with a table and search the usage text and the help file for the words they must share.
 * The program tests go through RunProgram, which starts the binary in a temporary folder, sends
 * its two output streams to files there and hands back the exit status with both texts.
 */
#include "shell/options.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hs {
namespace {

TEST(Options, EachArgumentListHasOneMeaning) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string bad;
  };
  // An empty argument is a usage error whose `bad` is also empty, so `bad` alone cannot tell an
  // error from success and the action is compared as well. With two arguments, `bad` names the
  // second one even when both are known options.
  const Case cases[] = {
      {{}, Action::kRun, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"-V"}, Action::kVersion, ""},
      {{"--bogus"}, Action::kUsageError, "--bogus"},
      {{"A"}, Action::kUsageError, "A"},  // no drive on the command line: the program asks
      {{""}, Action::kUsageError, ""},
      {{"--help", "--bogus"}, Action::kUsageError, "--bogus"},
      {{"--version", "--help"}, Action::kUsageError, "--help"},  // one question at a time
      {{"--HELP"}, Action::kUsageError, "--HELP"},
  };
  for (const Case& c : cases) {
    const Options o = ParseOptions(c.args);
    std::string shown;
    // The quotes keep an empty argument visible in a failure message: {""} shows as '' while an
    // empty list shows nothing.
    for (const auto& a : c.args) shown += "'" + a + "' ";
    EXPECT_EQ(o.action, c.action) << shown;
    EXPECT_EQ(o.bad, c.bad) << shown;
  }
}

TEST(Options, UsageNamesEverySettingAndFile) {
  const std::string usage = UsageText();
  for (const char* word : {"--help", "--version", "HDSWEEP_HOME", "HDSWEEP_HARDWARE", "HDSWEEP_EQUIPMENT",
                           "HDSWEEP_PORT_TRACE", "HDSWEEP_PRINTER", "ESCDELAY", "NO_COLOR", "HDSWEEP_PALETTE", "hdsweep.hlp",
                           "hdsweep.ini", "hdsweep.log"})
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  for (const auto& line : std::vector<std::string>{usage}) EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(VersionText(), "hdsweep 1.0\n");
}

TEST(Options, TheHelpFileNamesEveryPrinterSettingTheUsageNames) {
  const std::string usage = UsageText();
  const std::size_t at = usage.find("HDSWEEP_PRINTER");
  ASSERT_NE(at, std::string::npos);
  // Cuts from the name to the end of its line, so printer forms mentioned elsewhere in the usage
  // do not count. On a last line without a newline, substr stops at the end of the text.
  const std::string line = usage.substr(at, usage.find('\n', at) - at);
  std::ifstream in(std::string(HDSWEEP_SOURCE_DIR) + "/data/hdsweep.hlp", std::ios::binary);
  const std::string help((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(help.empty());
  // Takes a form whole with its hyphens and an optional :NAME, but stops at a blank or comma:
  // "cups-x:NAME, " gives "cups-x:NAME".
  const std::regex form("cups[-a-z]*(:NAME)?");
  int forms = 0;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), form); it != std::sregex_iterator(); ++it, ++forms)
    EXPECT_NE(help.find(it->str()), std::string::npos) << it->str() << " is not in the help file";
  // Without this floor the loop would pass when the pattern matched nothing at all.
  EXPECT_GE(forms, 4) << line;
}

// The real program, with its output caught in files: the options answer without the screen.
struct Ran {
  int status;
  std::string out, err;
};
Ran RunProgram(const support::TempDir& dir, const std::string& args, const std::string& env = {}) {
  // The cd comes first so that $PWD inside `env` and the relative output names both mean the
  // temporary folder. `env` is pasted in unquoted, since it must reach the shell as an assignment
  // before the command. Input from /dev/null means nothing can wait for a key.
  const std::string cmd = "cd '" + dir.path() + "' && " + env + " TERM=xterm '" + HDSWEEP_BINARY + "' " + args +
                          " >out.txt 2>err.txt </dev/null";
  const int raw = std::system(cmd.c_str());
  // system() returns a wait status, not the exit code, so it has to be unpacked. The -1 for a run
  // that did not exit normally matches no status expected here.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.Read("out.txt"), dir.Read("err.txt")};
}

TEST(OptionsProgram, AnswersOnTheStandardStreamsWithItsStatus) {
  support::TempDir dir;  // no help file here: none of these needs it
  struct Case {
    std::string args;
    int status;
    bool usage_out, usage_err;
    std::string first_err_line;
  };
  const Case cases[] = {
      {"--help", 0, true, false, ""},
      {"--version", 0, false, false, ""},
      {"--frobnicate", 2, false, true, "hdsweep: unrecognized option '--frobnicate'"},
      {"B", 2, false, true, "hdsweep: unrecognized option 'B'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran r = RunProgram(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.find("Usage: hdsweep") == 0, c.usage_out) << r.out;
    EXPECT_EQ(r.err.find("Usage: hdsweep") != std::string::npos, c.usage_err) << r.err;
    // When nothing was written, find gives npos and substr gives "", which is what the two
    // successful cases expect.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_err_line);
    if (c.args == "--version") {
      EXPECT_EQ(r.out, VersionText());
    }
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << "the screen was touched";
  }
  // Just the two redirected outputs may remain: answering an option must not leave a settings or
  // log file behind.
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"err.txt", "out.txt"}));
}

TEST(OptionsProgram, HdsweepHomeIsTheFolderTheProgramWorksIn) {
  support::TempDir dir;
  // A new folder with no installed help file to copy: made, entered, and the missing-files notice.
  const Ran r = RunProgram(dir, "", "HDSWEEP_HOME=\"$PWD/new/home\"");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/new/home"));
  EXPECT_NE(r.out.find("Program files not found!"), std::string::npos);
  // A folder that cannot be made: one line, status 1.
  dir.Write("file", "x");
  // `file` is a regular file, so no folder can be created below it, whatever rights the test runs
  // with.
  const Ran bad = RunProgram(dir, "", "HDSWEEP_HOME=\"$PWD/file/home\"");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("hdsweep: cannot use HDSWEEP_HOME=", 0), 0u) << bad.err;
  EXPECT_EQ(bad.out.find("Program files not found!"), std::string::npos);
}

}  // namespace
}  // namespace hs
