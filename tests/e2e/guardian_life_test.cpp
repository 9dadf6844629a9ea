// The motor guardian's start and end as the real program makes them: too few descriptors to
// start it, and its end in every way, after which no zombie of it may stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "e2e/guardian_fixture.h"

namespace hs::e2e {
namespace {

using GuardianLifeTest = GuardianTest;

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

}  // namespace
}  // namespace hs::e2e
