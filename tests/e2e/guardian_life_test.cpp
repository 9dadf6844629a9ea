// The motor guardian's start and end as the real program makes them: too few descriptors to
// start it, and its end in every way, after which no zombie of it may stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "e2e/guardian_fixture.h"

namespace hs::e2e {
namespace {

constexpr char kGuardianName[] = "hs-motor-guard";

class GuardianLifeTest : public GuardianTest {
 protected:
  // A copy of the program whose guardian is a shell script: `body` runs in its place, with the
  // guardian's descriptors and arguments, and REAL names the real one.
  LaunchOptions WithStandIn(const std::string& body) {
    LaunchOptions o = Options();
    const std::filesystem::path bin = std::filesystem::path(o.path).parent_path();
    std::string real = bin / kGuardianName;
    if (!FileExists(real)) real = (bin / "../libexec/hdsweep" / kGuardianName).lexically_normal();
    std::filesystem::create_directory(Path("standin"));
    std::filesystem::copy_file(o.path, Path("standin/hdsweep"));
    const std::string script = Path(std::string("standin/") + kGuardianName);
    WriteFile(script, "#!/bin/sh\nREAL='" + real + "'\n" + body);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    o.path = Path("standin/hdsweep");
    return o;
  }
};

// Each limit leaves the program a few descriptors short at a different step of the guardian's
// start: its socket, a number to move its own descriptors through, the loader's.
TEST_F(GuardianLifeTest, TooFewDescriptorsAreNamedAsSuch) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer run-time needs descriptors of its own";
#endif
  // Descriptors this test inherited (from ctest, a make job server) would pass to the program
  // and count against its limit there too.
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  for (int limit : {5, 6, 7, 8}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    LaunchOptions o = Options();
    o.args = {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\"", o.path};
    o.path = "/bin/sh";
    PtyHarness& h = Launch(o);
    EXPECT_TRUE(h.WaitExit(10s).Exited(1));
    EXPECT_TRUE(h.HasText("hdsweep: cannot start the motor guardian: too many open files")) << h.Dump();
    EXPECT_TRUE(h.HasText("too low?)"));  // the line wraps at the 80th column, within "ulimit"
  }
}

// The program is the guardian's parent, and only it can reap it: an init that never reaps (as
// in a container) would keep whatever it leaves. Orphans come to this test instead, which
// reaps none, so a guardian left behind at the end shows as a zombie too.
TEST_F(GuardianLifeTest, AnEndedGuardianIsReapedAtOnceInEveryWay) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    const char* name;
    bool mid_run;
  };
  for (const Case c : {Case{"killed while the main window waits", false}, Case{"killed mid-run", true}}) {
    SCOPED_TRACE(c.name);
    LaunchMain();
    const pid_t g = GuardianPid();
    ASSERT_GT(g, 0);
    if (c.mid_run) {
      ASSERT_NO_FATAL_FAILURE(StartRun(5));
      ASSERT_TRUE(h_->WaitFor([&] { return CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C") >= 1; }, 10s));
    }
    ASSERT_EQ(kill(g, SIGKILL), 0);
    EXPECT_TRUE(Reaped(g)) << "state " << StatusField(g, "State");
    if (c.mid_run) {
      ASSERT_TRUE(h_->WaitForText("The motor guardian has ended.", 5s));
      h_->Press(Key::kEnter);
      ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Progress Window"); }));
      ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
    }
    ExitWithEsc();
  }
  // An orderly end: the guardian stands down, and the program waits for it before it ends.
  LaunchMain();
  const pid_t g = GuardianPid();
  ASSERT_GT(g, 0);
  ExitWithEsc();
  EXPECT_TRUE(Reaped(g, 2s)) << "state " << StatusField(g, "State");
  waitpid(g, nullptr, WNOHANG);  // one left to this test
}

// The guardian sets itself up while the terminal is: one slow to say it is ready holds back
// neither the main window nor the run's start, only the run's first motor-on.
TEST_F(GuardianLifeTest, AGuardianSlowToGetReadyHoldsBackOnlyTheFirstMotorOn) {
  const std::string gate = Path("gate");
  // Bounded, so a failed test leaves no loop behind.
  Launch(WithStandIn("i=0\nwhile [ ! -e '" + gate + "' ] && [ $i -lt 2000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n"
                     "exec \"$REAL\" \"$@\"\n"));
  WaitMain();
  ASSERT_NO_FATAL_FAILURE(StartRun(3));
  ASSERT_TRUE(h_->WaitQuiet(200ms, 5s));
  EXPECT_EQ(CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C"), 0) << "a motor-on before the guardian was ready";
  WriteFile(gate, "");
  ASSERT_TRUE(h_->WaitForText("Log Note", 15s)) << "the run did not go on once the guardian was ready";
  const std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_TRUE(MotorStepsSound(trace, 'A'));
  EXPECT_EQ(CountOps(trace, "write-port 03F2 1C"), 3);
}

// One that ends after its exec but before it is ready (its loader failing, say) cannot be told
// from one still setting itself up when the first frame is drawn; its end is found before any
// motor goes on.
TEST_F(GuardianLifeTest, AGuardianThatEndsBeforeItIsReadyStopsTheFirstRunBeforeAnyMotorOn) {
  Launch(WithStandIn("exit 127\n"));
  WaitMain();
  ASSERT_NO_FATAL_FAILURE(OpenProgressWindow(3));
  h_->Alt('c');
  ASSERT_TRUE(h_->WaitForText("The motor guardian has ended.", 5s));
  EXPECT_EQ(CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C"), 0);
  h_->Press(Key::kEnter);
  ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Progress Window"); }));
  ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
  ExitWithEsc();
}

}  // namespace
}  // namespace hs::e2e
