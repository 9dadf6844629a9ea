// Every way out of the real program: signals of every default-fatal kind mid-run, a crash, a
// terminal it cannot use, a deleted current folder, a file-size limit. Each ends with the motors
// off, the terminal as the shell had it and the documented status.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include "e2e/program_fixture.h"
#include "support/private_mount.h"

namespace hs::e2e {
namespace {

constexpr const char* kSeedDate = "July 4, 1995";

// The program runs under sh, which afterwards prints its status and whether the terminal mode
// is the one the program started with.
class WaysOutTest : public ProgramTest {
 protected:
  PtyHarness& LaunchInShell(const std::string& setup, const std::string& run = "\"$HDSWEEP_BIN\"") {
    LaunchOptions o = Options();
    o.env["HDSWEEP_BIN"] = o.path;
    o.path = "/bin/sh";
    o.args = {"-c", "ulimit -c 0; " + setup + " before=$(stty -g); " + run +
                        "; s=$?; [ \"$before\" = \"$(stty -g)\" ] && t=same || t=changed; "
                        "echo \"status=$s stty=$t\"; exec cat >/dev/null"};
    return Launch(o);
  }

  // The program is the shell's only child.
  pid_t ProgramPid() {
    std::ifstream in("/proc/" + std::to_string(h_->pid()) + "/task/" + std::to_string(h_->pid()) + "/children");
    pid_t pid = -1;
    in >> pid;
    return pid;
  }

  // Waits for the shell's report line; "" when it does not come.
  std::string Report() {
    if (!h_->WaitForText("stty=", 10s)) return "";
    Pos p = h_->Find("status=");
    std::string row = h_->RowText(p.row, p.col);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  static std::string Expected(int status) {
    return "status=" + std::to_string(status) + " stty=same";
  }
};

struct SignalCase {
  const char* name;
  int sig;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << "SIG" << c.name; }

class SignalDuringARunTest : public WaysOutTest, public ::testing::WithParamInterface<SignalCase> {};

// Terminating signals end like SIGTERM (128+N); crash signals kill the program with the signal,
// which the shell reports the same way. Either way the trace ends with the motor off.
TEST_P(SignalDuringARunTest, StopsTheMotorRestoresTheTerminalAndKeepsTheStatistics) {
  const int sig = GetParam().sig;
  const std::string before = StatisticsFile(kSeedDate, 3, 5);
  WriteFile(Path("hdsweep.ini"), before);
  PtyHarness& h = LaunchInShell("");
  ASSERT_NO_FATAL_FAILURE(WaitMain());
  ASSERT_NO_FATAL_FAILURE(StartRun(30));
  ASSERT_TRUE(h.WaitForText("Time  Left: 29 Seconds")) << "first second not done";
  const pid_t program = ProgramPid();
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, sig), 0);
  EXPECT_EQ(Report(), Expected(128 + sig));
  EXPECT_FALSE(h.AltScreen()) << "terminal left on the alternate screen";
  EXPECT_TRUE(h.CursorVisible());
  std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_TRUE(MotorStepsSound(trace, 'A'));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), before);
  EXPECT_FALSE(FileExists(Path("hdsweep.log")));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalDuringARunTest,
    ::testing::Values(SignalCase{"QUIT", SIGQUIT}, SignalCase{"USR1", SIGUSR1}, SignalCase{"USR2", SIGUSR2},
                      SignalCase{"ALRM", SIGALRM}, SignalCase{"VTALRM", SIGVTALRM}, SignalCase{"PROF", SIGPROF},
                      SignalCase{"XCPU", SIGXCPU}, SignalCase{"PWR", SIGPWR}, SignalCase{"POLL", SIGPOLL},
                      SignalCase{"RTMIN", SIGRTMIN}, SignalCase{"RTMAX", SIGRTMAX}, SignalCase{"SEGV", SIGSEGV},
                      SignalCase{"ABRT", SIGABRT}, SignalCase{"SYS", SIGSYS}),
    [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

class EndWhileTheNoteWaitsTest : public WaysOutTest, public ::testing::WithParamInterface<SignalCase> {};

// The run is complete once the Log Note window opens: an end then (a signal, the terminal
// closed) records it with the default note, as Enter would, before the orderly end.
TEST_P(EndWhileTheNoteWaitsTest, TheCompletedRunIsRecordedWithTheDefaultNote) {
  const int sig = GetParam().sig;
  WriteFile(Path("hdsweep.ini"), StatisticsFile(kSeedDate, 3, 5));
  PtyHarness& h = LaunchInShell("");
  ASSERT_NO_FATAL_FAILURE(WaitMain());
  ASSERT_NO_FATAL_FAILURE(StartRun(1));
  ASSERT_TRUE(h.WaitForText("Log Note", 10s)) << "no Log Note window";
  h.Type("half a no");
  ASSERT_TRUE(h.WaitForText("half a no"));
  const pid_t program = ProgramPid();
  ASSERT_GT(program, 0);
  ASSERT_EQ(kill(program, sig), 0);
  EXPECT_EQ(Report(), Expected(128 + sig));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 4, 5));
  EXPECT_EQ(ReadFile(Path("hdsweep.log")), LogHeader() + LogEntry('A', today_, "Routine Maintenance"));
  EXPECT_FALSE(h.AltScreen());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndWhileTheNoteWaitsTest,
                         ::testing::Values(SignalCase{"HUP", SIGHUP}, SignalCase{"TERM", SIGTERM},
                                           SignalCase{"INT", SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& i) { return std::string(i.param.name); });

// Signals keep arriving while the program ends (a resize, the guardian's end): their handlers
// must still find what they use after the program's static objects are torn down.
TEST_F(WaysOutTest, SignalsWhileTheProgramEndsDoNoHarm) {
  PtyHarness& h = LaunchMain();
  h.Press(Key::kEsc);
  int sent = 0;
  while (h.Running() && kill(h.pid(), SIGWINCH) == 0) ++sent;
  ExitStatus st = h.WaitExit(10s);
  EXPECT_TRUE(st.Exited(0)) << st.ToString();
  EXPECT_GT(sent, 0);
}

TEST_F(WaysOutTest, ATerminalThatCannotShowTheWindowsEndsWithOneLineAndStatusOne) {
  for (const char* term : {"no-such-terminal", "", "dumb"}) {
    SCOPED_TRACE(std::string("TERM=") + term);
    std::filesystem::remove(Path("err"));
    PtyHarness& h = LaunchInShell("", std::string("TERM='") + term + "' \"$HDSWEEP_BIN\" 2>\"" + Path("err") + "\"");
    EXPECT_EQ(Report(), Expected(1));
    EXPECT_FALSE(h.AltScreen());
    const std::string err = ReadFile(Path("err"));
    EXPECT_EQ(err.rfind("hdsweep: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(FileExists(Path("trace")) && !ReadFile(Path("trace")).empty()) << "the motor was touched";
    if (HasFailure()) return;
  }
}

// A copy of the program with no guardian beside it or installed: the guardian's line alone, even
// when the terminal is unusable too, and the screen never switched, though the terminal is read
// while the guardian starts.
TEST_F(WaysOutTest, AGuardianThatCannotStartIsSaidBeforeTheScreenChanges) {
  for (const char* term : {"xterm-256color", "no-such-terminal"}) {
    SCOPED_TRACE(std::string("TERM=") + term);
    std::filesystem::remove_all(Path("alone"));
    PtyHarness& h = LaunchInShell("mkdir alone && cp \"$HDSWEEP_BIN\" hdsweep.hlp alone/ &&",
                                  std::string("ASAN_OPTIONS=detect_leaks=0 TERM='") + term + "' alone/hdsweep 2>err");
    EXPECT_EQ(Report(), Expected(1));
    EXPECT_EQ(h.Log().find("\x1b[?1049h"), std::string::npos) << "the screen was switched";
    const std::string err = ReadFile(Path("err"));
    EXPECT_EQ(err.rfind("hdsweep: cannot start the motor guardian: ", 0), 0u) << err;
    EXPECT_NE(err.find("hs-motor-guard: No such file or directory\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (HasFailure()) return;
  }
}

// A guardian that only its exec refuses (here a damaged program, which may be executed) is found
// after the first frame: the screen is restored first, then its line alone, the same way out.
TEST_F(WaysOutTest, AGuardianThatOnlyItsExecRefusesIsSaidOnceTheScreenIsRestored) {
  PtyHarness& h = LaunchInShell(
      "mkdir alone && cp \"$HDSWEEP_BIN\" hdsweep.hlp alone/ && printf 'damaged' >alone/hs-motor-guard && "
      "chmod +x alone/hs-motor-guard &&",
      "ASAN_OPTIONS=detect_leaks=0 alone/hdsweep 2>err");
  EXPECT_EQ(Report(), Expected(1));
  EXPECT_NE(h.Log().find("\x1b[?1049h"), std::string::npos) << "no first frame";
  EXPECT_FALSE(h.AltScreen());
  const std::string err = ReadFile(Path("err"));
  EXPECT_EQ(err.rfind("hdsweep: cannot start the motor guardian: ", 0), 0u) << err;
  EXPECT_NE(err.find("hs-motor-guard: Exec format error\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_FALSE(FileExists(Path("trace")) && !ReadFile(Path("trace")).empty()) << "the motor was touched";
}

TEST_F(WaysOutTest, ADeletedCurrentFolderShowsTheProgramFilesNotice) {
  PtyHarness& h = LaunchInShell("mkdir gone && cd gone && rmdir ../gone &&");
  EXPECT_EQ(Report(), Expected(0));
  EXPECT_TRUE(h.HasText("Program files not found!"));
}

// Another program holds the recording lock (a second process): the program stays served, asks
// after about two seconds and again after Retry, and SIGTERM while it asks still records the
// completed run before the program ends.
TEST_F(WaysOutTest, ALockHeldByAnotherProgramAsksAndASignalStillRecordsTheRun) {
  WriteFile(Path("hdsweep.ini"), StatisticsFile(kSeedDate, 3, 5));
  int ready[2], release[2];
  // Close on exec, so the program under test holds no end of them.
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(release[1]);
    const int fd = open(Path("hdsweep.lck").c_str(), O_WRONLY | O_CREAT, 0200);
    char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) == 1) (void)!read(release[0], &c, 1);
    _exit(0);
  }
  close(release[0]);
  char c = 'n';
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  PtyHarness& h = LaunchInShell("");
  ASSERT_NO_FATAL_FAILURE(WaitMain());
  ASSERT_NO_FATAL_FAILURE(StartRun(1));
  ASSERT_TRUE(h.WaitForText("Log Note", 15s)) << "no Log Note window";
  const std::string question = "Another program is recording in this folder.";
  const auto saved = std::chrono::steady_clock::now();
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitForText(question, 10s)) << "no window about the lock";
  EXPECT_GE(std::chrono::steady_clock::now() - saved, 1900ms) << "asked before the wait was given its time";
  h.Press(Key::kEnter);  // Retry, while it is still held
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText(question); }, 5s));
  ASSERT_TRUE(h.WaitForText(question, 10s)) << "not asked again";
  kill(ProgramPid(), SIGTERM);
  EXPECT_EQ(Report(), Expected(128 + SIGTERM));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 4, 5));
  EXPECT_EQ(ReadFile(Path("hdsweep.log")), LogHeader() + LogEntry('A', today_, "Routine Maintenance"));
  close(release[1]);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// A working folder of another user is refused before the screen changes, with one way to allow
// it; allowed, the program starts.
TEST_F(WaysOutTest, AnotherUsersFolderIsRefusedUnlessAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  PtyHarness& h = LaunchInShell("", "\"$HDSWEEP_BIN\" 2>\"" + Path("err") + "\"");
  EXPECT_EQ(Report(), Expected(1));
  EXPECT_FALSE(h.AltScreen());
  const std::string err = ReadFile(Path("err"));
  EXPECT_NE(err.find("hdsweep: the working folder " + dir_ + " belongs to nobody (65534)"), std::string::npos) << err;
  EXPECT_NE(err.find("HDSWEEP_SAFE_FOLDER=" + dir_), std::string::npos) << err;
  LaunchInShell("HDSWEEP_SAFE_FOLDER='" + dir_ + "'; export HDSWEEP_SAFE_FOLDER;");
  ASSERT_NO_FATAL_FAILURE(WaitMain());
  h_->Press(Key::kEsc);
  EXPECT_EQ(Report(), Expected(0));
}

// The real system calls' own fsync fails (strace makes every fsync report EIO): the recording
// error window says so, and the statistics keep their old contents with no temporary file left.
TEST_F(WaysOutTest, AFailingRealFsyncIsReportedAndTheStatisticsStayWhole) {
  if (support::RunProgram({"strace", "-V"}) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string before = StatisticsFile(kSeedDate, 3, 5);
  WriteFile(Path("hdsweep.ini"), before);
  // LeakSanitizer cannot run under ptrace: a sanitizer build's leak check would fail the exit.
  PtyHarness& h = LaunchInShell(
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; export ASAN_OPTIONS;",
      "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO \"$HDSWEEP_BIN\"");
  ASSERT_NO_FATAL_FAILURE(WaitMain(20s));
  ASSERT_NO_FATAL_FAILURE(StartRun(1));
  ASSERT_TRUE(h.WaitForText("Log Note", 15s)) << "no Log Note window";
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitForText("The error is: Device I/O error", 10s)) << "the failed fsync was not reported";
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Device I/O error") && h.HasText(kKeyLine); }));
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  h.Press(Key::kEsc);
  EXPECT_EQ(Report(), Expected(0));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), before);
  std::size_t temporaries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) temporaries += e.path().extension() == ".$$$";
  EXPECT_EQ(temporaries, 0u);
}

// SIGXFSZ is ignored, so a log at the file-size limit is an error window, not the end of the
// program; the window names the limit, not a full disk.
TEST_F(WaysOutTest, AFileSizeLimitOnTheLogShowsItsOwnReason) {
  const std::string log = LogHeader() + std::string(4000, 'x') + "\r\n";
  WriteFile(Path("hdsweep.log"), log);
  PtyHarness& h = LaunchInShell("ulimit -f 2;");
  ASSERT_NO_FATAL_FAILURE(WaitMain());
  ASSERT_NO_FATAL_FAILURE(StartRun(2));
  ASSERT_TRUE(h.WaitForText("Log Note", 15s)) << "no Log Note window";
  h.Type("limited");
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitForText("The error is: File too large for the file-size limit")) << "no window with the reason";
  EXPECT_FALSE(h.HasText("not enough free disk space"));
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("File too large") && h.HasText(kKeyLine); }));
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  h.Press(Key::kEsc);
  EXPECT_EQ(Report(), Expected(0));
  EXPECT_EQ(ReadFile(Path("hdsweep.log")), log) << "the log was torn";
  EXPECT_TRUE(MotorStepsSound(ReadTrace(Path("trace")), 'A'));
}

}  // namespace
}  // namespace hs::e2e
