// Input during a real run: read while the second goes by, handled at the end of that second.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iterator>
#include <string>

#include "e2e/program_fixture.h"

namespace hs::e2e {
namespace {

using namespace std::chrono_literals;

struct EscCase {
  int interval;
  int second;  // the second during which Esc is pressed
};
void PrintTo(const EscCase& c, std::ostream* os) { *os << "second " << c.second << " of " << c.interval; }

class EscDuringARunTest : public ProgramTest, public ::testing::WithParamInterface<EscCase> {};

// A lone Esc needs a quiet moment before it counts as Esc; that moment passes while the second
// runs, so the second it was pressed in is the last: exactly k motor seconds and no record, the
// run's last second included.
TEST_P(EscDuringARunTest, StopsAfterTheSecondItWasPressedIn) {
  const EscCase c = GetParam();
  PtyHarness& h = LaunchMain();
  ASSERT_NO_FATAL_FAILURE(StartRun(c.interval));
  // Step k has begun once its motor-on is in the trace.
  ASSERT_TRUE(h.WaitFor([&] { return CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C") >= c.second; }, 40s));
  h.Press(Key::kEsc);
  ASSERT_TRUE(h.WaitFor([&] { return !h.HasText("Progress Window") && h.HasText(kKeyLine); }, 10s))
      << "the progress window did not close";
  ASSERT_TRUE(h.WaitQuiet(100ms, 5s));
  const std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_EQ(CountOps(trace, "write-port 03F2 1C"), c.second) << TraceText(trace);
  EXPECT_TRUE(MotorStepsSound(trace, 'A')) << TraceText(trace);
  EXPECT_FALSE(h.HasText("Log Note"));
  EXPECT_FALSE(FileExists(Path("hdsweep.ini")));
  EXPECT_FALSE(FileExists(Path("hdsweep.log")));
  EXPECT_TRUE(h.HasText("Drive A: cleaned 0 Times"));
  ExitWithEsc();
}

INSTANTIATE_TEST_SUITE_P(Seconds, EscDuringARunTest,
                         ::testing::Values(EscCase{5, 1}, EscCase{5, 2}, EscCase{5, 3}, EscCase{3, 3}),
                         [](const ::testing::TestParamInfo<EscCase>& i) {
                           return "Second" + std::to_string(i.param.second) + "Of" + std::to_string(i.param.interval);
                         });

// The process state letter of /proc/PID/stat: 'T' once stopped.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

class SuspendTest : public ProgramTest {
 protected:
  // The program under a shell with job control running `then` after it: a process group nobody
  // controls ignores Ctrl+Z. Returns the program's pid, with the main window shown.
  pid_t LaunchUnderShell(const std::string& then) {
    LaunchOptions o = Options();
    o.env["HDSWEEP_BIN"] = o.path;
    o.path = "/bin/sh";
    o.args = {"-c", "set -m; \"$HDSWEEP_BIN\"; " + then};
    PtyHarness& h = Launch(o);
    WaitMain();
    pid_t program = -1;
    std::ifstream("/proc/" + std::to_string(h.pid()) + "/task/" + std::to_string(h.pid()) + "/children") >> program;
    return program;
  }

  // Stopped, with the motor off and the terminal handed back: normal screen, cursor, no mouse
  // reports, and the line discipline echoing and editing again (the shell's read sees a line).
  void ExpectStoppedAndHandedBack(pid_t program, int motor_seconds) {
    PtyHarness& h = *h_;
    ASSERT_TRUE(h.WaitFor([&] { return ProcessState(program) == 'T'; }, 5s)) << "not suspended";
    const std::vector<TraceLine> trace = ReadTrace(Path("trace"));
    EXPECT_EQ(CountOps(trace, "write-port 03F2 1C"), motor_seconds) << TraceText(trace);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().Op(), "motor-off 03F2 0C") << "suspended with the motor on";
    ASSERT_TRUE(h.WaitFor([&] { return !h.AltScreen(); }, 5s)) << "still on the program's screen";
    EXPECT_TRUE(h.CursorVisible());
    EXPECT_EQ(h.MouseMode(), 0);
    h.Type("typed");
    EXPECT_TRUE(h.WaitForText("typed")) << "the terminal does not echo: left raw";
  }
};

// Ctrl+Z during second 2 suspends the program at the end of that second, with the motor off;
// a SIGTERM while it is stopped still ends it in order once it runs again.
TEST_F(SuspendTest, CtrlZDuringARunSuspendsAtTheEndOfThatSecond) {
  const pid_t program = LaunchUnderShell("exec cat >/dev/null");
  ASSERT_GT(program, 0);
  PtyHarness& h = *h_;
  ASSERT_NO_FATAL_FAILURE(StartRun(4));
  ASSERT_TRUE(h.WaitFor([&] { return CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C") >= 2; }, 10s));
  h.Send("\x1a");
  ASSERT_TRUE(h.WaitFor([&] { return ProcessState(program) == 'T'; }, 5s)) << "not suspended";
  std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_EQ(CountOps(trace, "write-port 03F2 1C"), 2) << TraceText(trace);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().Op(), "motor-off 03F2 0C") << "suspended with the motor on";
  // Ended while stopped, the program still ends in order once it runs again.
  ASSERT_EQ(kill(program, SIGTERM), 0);
  ASSERT_EQ(kill(program, SIGCONT), 0);
  // Ended: gone, or a zombie nobody reaps (the shell has moved on to cat).
  ASSERT_TRUE(h.WaitFor([&] { return ProcessState(program) == '?' || ProcessState(program) == 'Z'; }, 10s))
      << "did not end: " << ProcessState(program);
  trace = ReadTrace(Path("trace"));
  EXPECT_EQ(CountOps(trace, "write-port 03F2 1C"), 2);
  EXPECT_TRUE(MotorStepsSound(trace, 'A'));
}

// Every Ctrl+Z suspends the same way, not only the first: suspended, resumed with fg, suspended
// again, resumed again, and the run goes on to its end.
TEST_F(SuspendTest, ASecondCtrlZAfterAResumeSuspendsAsTheFirst) {
  const pid_t program = LaunchUnderShell("read x; fg; read x; fg; exit $?");
  ASSERT_GT(program, 0);
  PtyHarness& h = *h_;
  ASSERT_NO_FATAL_FAILURE(StartRun(5));
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE("Ctrl+Z number " + std::to_string(stop));
    const int seconds = 2 * stop;
    ASSERT_TRUE(
        h.WaitFor([&] { return CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C") >= seconds; }, 10s));
    h.Send("\x1a");
    ASSERT_NO_FATAL_FAILURE(ExpectStoppedAndHandedBack(program, seconds));
    h.Send("\r");  // the shell's read ends; fg continues the program
    ASSERT_TRUE(h.WaitFor([&] { return h.AltScreen() && h.HasText("Progress Window"); }, 5s)) << "not resumed";
    EXPECT_NE(h.MouseMode(), 0) << "mouse reports not asked for again";
  }
  ASSERT_TRUE(h.WaitForText("Log Note", 15s)) << "the run did not go on to its end";
  const std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_EQ(CountOps(trace, "write-port 03F2 1C"), 5) << TraceText(trace);
  EXPECT_TRUE(MotorStepsSound(trace, 'A'));
  h.Press(Key::kEnter);
  ASSERT_TRUE(h.WaitForText(kKeyLine));
  ExitWithEsc();
}

}  // namespace
}  // namespace hs::e2e
