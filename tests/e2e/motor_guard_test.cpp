// The motor guardian of the real program, on the simulated back end, with the faults made for
// real: the program stopped mid-step, the program and everything in its group killed, signals
// sent to the guardian, the guardian killed. Its motor-off lines in the port trace carry the
// time they were written, so lateness shows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/guardian_fixture.h"

namespace hs::e2e {
namespace {

// The longest a step's count runs from its write: 18 timer ticks of 65536/1193182 s.
constexpr double kStepSeconds = 18 * 65536.0 / 1193182.0;
// What the guardian may add to that, on a loaded machine.
constexpr double kMargin = 0.25;

// Whether this system lets root lower an OOM score (some sandboxes refuse it to everybody).
bool OomScoreCanBeLowered() {
  if (geteuid() != 0) return false;
  bool lowered = false;
  {
    std::ofstream out("/proc/self/oom_score_adj");
    out << "-1" << std::flush;
    lowered = out.good();
  }
  std::ofstream("/proc/self/oom_score_adj") << "0";
  return lowered;
}

class MotorGuardTest : public GuardianTest {
 protected:

  // Waits until the trace has `n` motor-ons of drive A: step n is under way.
  bool WaitForStep(int n) {
    return h_->WaitFor([&] { return CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C") >= n; }, 10s);
  }

  // From the last countdown write to the first motor-off after it, in seconds; -1 without one.
  double FinalStepLength() {
    const std::vector<TraceLine> trace = ReadTrace(Path("trace"));
    double start = -1, off = -1;
    for (const TraceLine& t : trace) {
      if (t.Op() == "write-mem 00440 12") start = t.time, off = -1;
      if (t.Op() == "motor-off 03F2 0C" && start >= 0 && off < 0) off = t.time;
    }
    return off < 0 ? -1 : off - start;
  }
};

TEST_F(MotorGuardTest, TheGuardianIsAProcessOfItsOwnThatHoldsOnlyWhatItNeeds) {
  LaunchMain();
  const pid_t g = GuardianPid();
  ASSERT_GT(g, 0);
  // Its own executable and name: neither killall, pkill nor pidof of hdsweep matches it.
  const std::string comm = ProcText(g, "comm");
  EXPECT_EQ(comm, "hs-motor-guard\n");
  EXPECT_EQ(comm.find("hdsweep"), std::string::npos);
  char exe[4096] = {};
  ASSERT_GT(readlink(("/proc/" + std::to_string(g) + "/exe").c_str(), exe, sizeof exe - 1), 0);
  EXPECT_EQ(std::string(exe).substr(std::string(exe).rfind('/') + 1), "hs-motor-guard");
  // Out of the program's session and process group.
  EXPECT_NE(getsid(g), getsid(h_->pid()));
  EXPECT_NE(getpgid(g), getpgid(h_->pid()));
  // Every signal but KILL, STOP and CHLD ignored (bits 9, 19 and 17 of the mask).
  const unsigned long long ignored = std::stoull(StatusField(g, "SigIgn"), nullptr, 16);
  const unsigned long long wanted = ~((1ULL << (SIGKILL - 1)) | (1ULL << (SIGSTOP - 1)) | (1ULL << (SIGCHLD - 1)));
  // The C library keeps two real-time signals for itself (32 and 33).
  const unsigned long long libc = (1ULL << 31) | (1ULL << 32);
  EXPECT_EQ(ignored | libc, wanted) << std::hex << ignored;
  if (OomScoreCanBeLowered()) {
    EXPECT_EQ(ProcText(g, "oom_score_adj"), "-1000\n");
  }
  // No terminal: 0-2 are /dev/null; besides them, its socket, the trace, the timer and the count,
  // nothing.
  std::vector<std::string> fds;
  for (int fd = 0; fd < 64; ++fd) {
    char target[4096] = {};
    if (readlink(("/proc/" + std::to_string(g) + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1) > 0)
      fds.push_back(std::to_string(fd) + " " + target);
  }
  ASSERT_EQ(fds.size(), 7u) << ::testing::PrintToString(fds);
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(fds[fd], std::to_string(fd) + " /dev/null");
  EXPECT_EQ(fds[3].rfind("3 socket:", 0), 0u) << fds[3];
  EXPECT_EQ(fds[4], "4 " + Path("trace"));
  EXPECT_EQ(fds[5], "7 anon_inode:[timerfd]");
  EXPECT_EQ(fds[6], "8 anon_inode:[eventfd]");
  ExitWithEsc();
  // An orderly end stands it down.
  EXPECT_TRUE(Ends(g));
}

// A low descriptor limit (ulimit -n) still leaves room to move the guardian's descriptors to
// their numbers: they once went by way of fixed numbers near 100, beyond such a limit.
TEST_F(MotorGuardTest, ALowDescriptorLimitStillStartsTheGuardian) {
  LaunchOptions o = Options();
  o.args = {"-c", "ulimit -n 16 && exec \"$0\"", o.path};
  o.path = "/bin/sh";
  Launch(o);
  WaitMain();
  const pid_t g = GuardianPid();
  ASSERT_GT(g, 0);
  EXPECT_EQ(ProcText(g, "comm"), "hs-motor-guard\n");
  ExitWithEsc();
  EXPECT_TRUE(Ends(g));
}

// SIGSTOP mid-step: the guardian switches the motor off at the expiry, while the program is
// still stopped; once continued the run goes on to its end.
TEST_F(MotorGuardTest, AStoppedProgramHasItsMotorSwitchedOffAtTheExpiry) {
  LaunchMain();
  ASSERT_NO_FATAL_FAILURE(StartRun(3));
  ASSERT_TRUE(WaitForStep(2));
  ASSERT_EQ(kill(h_->pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const std::vector<TraceLine> during = ReadTrace(Path("trace"));
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during.back().Op(), "motor-off 03F2 0C") << TraceText(during);
  const double step = FinalStepLength();
  EXPECT_GT(step, 0);
  EXPECT_LE(step, kStepSeconds + kMargin) << TraceText(during);
  std::cout << "stopped program: motor off " << step << " s after the countdown write (the count runs "
            << kStepSeconds << " s at most)\n";
  ASSERT_EQ(kill(h_->pid(), SIGCONT), 0);
  ASSERT_TRUE(h_->WaitForText("Log Note", 15s)) << "the run did not go on";
  EXPECT_TRUE(MotorStepsSound(ReadTrace(Path("trace")), 'A'));
  h_->Press(Key::kEnter);
  ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Log Note"); }));
  ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
  EXPECT_EQ(ReadFile(Path("hdsweep.ini")), StatisticsFile(today_, 1, 0));
}

// The program's process group killed with SIGKILL, as `killall -9 hdsweep`, a service manager or
// an OOM kill of the group would: the guardian, outside it, switches off at once.
TEST_F(MotorGuardTest, KillingTheProgramAndItsGroupLeavesTheGuardianToSwitchOff) {
  LaunchMain();
  const pid_t g = GuardianPid();
  ASSERT_GT(g, 0);
  ASSERT_NO_FATAL_FAILURE(StartRun(5));
  ASSERT_TRUE(WaitForStep(2));
  ASSERT_EQ(kill(-getpgid(h_->pid()), SIGKILL), 0);
  EXPECT_TRUE(h_->WaitExit(5s).Signaled(SIGKILL));
  ASSERT_TRUE(Ends(g)) << "the guardian stayed";
  const std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_TRUE(MotorStepsSound(trace, 'A'));
  const double step = FinalStepLength();
  EXPECT_GT(step, 0);
  EXPECT_LE(step, kStepSeconds + kMargin) << TraceText(trace);
}

// Signals that would end an ordinary process: the guardian carries on, the run completes, and a
// later SIGKILL of the program still has its motor switched off.
TEST_F(MotorGuardTest, SignalsToTheGuardianDoNotEndIt) {
  LaunchMain();
  const pid_t g = GuardianPid();
  ASSERT_GT(g, 0);
  ASSERT_NO_FATAL_FAILURE(StartRun(3));
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGPWR, SIGRTMIN, SIGRTMIN + 5,
                  SIGRTMAX, SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sig);
    ASSERT_EQ(kill(g, sig), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(Alive(g));
    EXPECT_EQ(StatusField(g, "State")[0], 'S');  // not stopped by TSTP, TTIN or TTOU
  }
  ASSERT_TRUE(h_->WaitForText("Log Note", 15s)) << "the run did not complete";
  EXPECT_FALSE(h_->HasText("Hardware Error Window"));
  h_->Press(Key::kEnter);
  ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Log Note"); }));
  ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
  ASSERT_NO_FATAL_FAILURE(StartRun(5));
  ASSERT_TRUE(WaitForStep(5));
  ASSERT_EQ(kill(h_->pid(), SIGKILL), 0);
  ASSERT_TRUE(Ends(g));
  EXPECT_TRUE(MotorStepsSound(ReadTrace(Path("trace")), 'A'));
}

// The guardian killed (only SIGKILL or root can): the program notices at once, mid-step, switches
// the motor off itself, and the run stops uncounted with a message.
TEST_F(MotorGuardTest, AKilledGuardianStopsTheRunAtOnceAndItIsNotCounted) {
  LaunchMain();
  const pid_t g = GuardianPid();
  ASSERT_GT(g, 0);
  ASSERT_NO_FATAL_FAILURE(StartRun(5));
  ASSERT_TRUE(WaitForStep(2));
  const std::size_t ons = CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C");
  ASSERT_EQ(kill(g, SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_TRUE(h_->WaitForText("The motor guardian has ended.", 5s));
  const double noticed = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  EXPECT_LT(noticed, 0.5) << "noticed only after " << noticed << " s";
  EXPECT_TRUE(h_->HasText("The motor has been switched off."));
  EXPECT_TRUE(h_->HasText("The cleaning run has been stopped."));
  EXPECT_EQ(h_->Bells(), 1);
  const std::vector<TraceLine> trace = ReadTrace(Path("trace"));
  EXPECT_TRUE(MotorStepsSound(trace, 'A'));
  EXPECT_EQ(static_cast<std::size_t>(CountOps(trace, "write-port 03F2 1C")), ons) << "a step after the guardian's end";
  h_->Press(Key::kEnter);
  ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Progress Window"); }));
  ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
  EXPECT_FALSE(h_->HasText("Log Note"));
  EXPECT_FALSE(FileExists(Path("hdsweep.ini")));
  // Nothing spins again without a guardian: the next run stops before its first step.
  ASSERT_NO_FATAL_FAILURE(OpenProgressWindow(3));
  h_->Alt('c');
  ASSERT_TRUE(h_->WaitForText("The motor guardian has ended.", 5s));
  EXPECT_EQ(static_cast<std::size_t>(CountOps(ReadTrace(Path("trace")), "write-port 03F2 1C")), ons);
  h_->Press(Key::kEnter);
  ASSERT_TRUE(h_->WaitFor([&] { return !h_->HasText("Progress Window"); }));
  ASSERT_TRUE(h_->WaitQuiet(100ms, 5s));
  ExitWithEsc();
}

// Started by sudo (as root, with SUDO_UID and SUDO_GID): root for the hardware and the guardian
// only; the program, and every file it makes, the invoking user's.
TEST_F(MotorGuardTest, UnderSudoTheProgramAndItsFilesAreTheUsersAndTheGuardianStaysRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const uid_t user = 65534;  // nobody
  const gid_t group = 65534;
  for (const char* name : {"", "/hdsweep.hlp"}) ASSERT_EQ(chown((dir_ + name).c_str(), user, group), 0);
  LaunchMain({{"SUDO_UID", std::to_string(user)}, {"SUDO_GID", std::to_string(group)}});
  const std::string ids = std::to_string(user) + "\t" + std::to_string(user) + "\t" + std::to_string(user) + "\t" +
                          std::to_string(user);
  EXPECT_EQ(StatusField(h_->pid(), "Uid"), ids);
  EXPECT_EQ(StatusField(h_->pid(), "Gid").substr(0, 5), std::to_string(group));
  EXPECT_EQ(StatusField(h_->pid(), "Groups"), std::to_string(group));
  EXPECT_EQ(StatusField(h_->pid(), "CapEff"), "0000000000000000");
  const pid_t g = GuardianPid();
  ASSERT_GT(g, 0);
  // Out of the user's reach: a user may signal only processes whose real or saved id is theirs.
  EXPECT_EQ(StatusField(g, "Uid"), "0\t0\t0\t0");
  EXPECT_EQ(StatusField(g, "CapEff"), "0000000000000000");
  ASSERT_NO_FATAL_FAILURE(RunAndRecord(1, "sudo"));
  for (const char* name : {"trace", "hdsweep.ini", "hdsweep.log"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat(Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, group);
  }
  ExitWithEsc();
}

}  // namespace
}  // namespace hs::e2e
