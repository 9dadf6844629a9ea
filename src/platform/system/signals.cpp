#include "platform/system/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/system/linux_syscalls.h"

namespace hs {
namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_continued = 0;
volatile std::sig_atomic_t g_child_exits = 0;
volatile std::sig_atomic_t g_reap_pid = 0;
int g_wake[2] = {-1, -1};
// Bumped by every wake after its write, so a drain reads the pipe only when a handler has run
// since the last one: most turns of the input loop have nothing there, and a read costs a call.
volatile std::sig_atomic_t g_wakes = 0;
std::sig_atomic_t g_drained = 0;

void (*volatile g_hook)() noexcept = nullptr;

// What the crash path restores. Written before the handlers can see it in use.
termios g_tty{};
int g_tty_fd = -1;
char g_exit_seq[256];
volatile std::sig_atomic_t g_exit_len = 0;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// Every other signal whose default action ends the process gets the orderly end of SIGTERM.
constexpr int kTerminatingSignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                                       SIGVTALRM, SIGPROF, SIGPOLL, SIGXCPU, SIGSTKFLT, SIGPWR};

void Wake() {
  if (g_wake[1] < 0) return;
  const int saved = errno;
  const char b = 0;
  RealSyscalls().Write(g_wake[1], &b, 1);  // full pipe: a wake is already pending
  g_wakes = g_wakes + 1;
  errno = saved;
}

void OnTerminate(int sig) {
  g_pending = sig;
  Wake();
}

void ReapNow() {
  const int pid = g_reap_pid;
  if (pid <= 0) return;
  const int saved = errno;
  const int r = RealSyscalls().WaitPidNoHang(pid);
  if (r == pid || r == -ECHILD) g_reap_pid = 0;
  errno = saved;
}

void OnFlag(int sig) {
  if (sig == SIGWINCH) g_resized = 1;
  if (sig == SIGTSTP) g_stop = 1;
  if (sig == SIGCONT) g_continued = 1;
  if (sig == SIGCHLD) {
    g_child_exits = g_child_exits + 1;
    ReapNow();
  }
  Wake();
}

void RestoreTerminal() {
  Syscalls& sys = RealSyscalls();
  if (g_tty_fd >= 0) sys.SetTerminalMode(g_tty_fd, TCSANOW, &g_tty);
  WriteAll(sys, STDOUT_FILENO, g_exit_seq, static_cast<std::size_t>(g_exit_len));
}

void OnCrash(int sig) {
  if (auto hook = g_hook) hook();
  RestoreTerminal();
  // SA_RESETHAND has put the default action back, and SA_NODEFER lets it act at once.
  RealSyscalls().Raise(sig);
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  RealSyscalls().SignalAction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  Syscalls& sys = RealSyscalls();
  if (g_wake[0] < 0 && sys.Pipe(g_wake) == 0) {  // both ends close on exec
    for (int fd : g_wake) sys.Fcntl(fd, F_SETFL, sys.Fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  }
  // No SA_RESTART: a blocking read or poll should come back and let the loop look at the flags.
  auto install_terminating = [](int sig) {
    // An ignored SIGINT, SIGQUIT or SIGHUP was meant to be (nohup, background jobs): keep it so.
    struct sigaction old {};
    const bool keep_ignored = sig == SIGINT || sig == SIGQUIT || sig == SIGHUP;
    if (keep_ignored && RealSyscalls().SignalAction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    Install(sig, OnTerminate, 0);
  };
  for (int sig : kTerminatingSignals) install_terminating(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install_terminating(sig);
  // Their failures come back as EPIPE and EFBIG instead, which the error windows report.
  for (int sig : {SIGPIPE, SIGXFSZ}) Install(sig, SIG_IGN, 0);
  for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) Install(sig, OnFlag, 0);
  // Only ends: a stopped or continued child is no news. Restarted, as nothing waits for it.
  Install(SIGCHLD, OnFlag, SA_NOCLDSTOP | SA_RESTART);
  for (int sig : kCrashSignals) Install(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
  ReapNow();  // a child that ended before the handler was there
}

int PendingSignal() { return g_pending; }
int ChildExits() { return g_child_exits; }

void ReapChildWhenItEnds(int pid) {
  g_reap_pid = pid;
  // An end before the handler was installed, or before this call, sent its SIGCHLD already.
  ReapNow();
}
void ClearPendingSignal() { g_pending = 0; }

void SetEmergencyHook(void (*hook)() noexcept) { g_hook = hook; }

void SaveTerminalMode(int fd) {
  termios t{};
  if (RealSyscalls().GetTerminalMode(fd, &t) != 0) return;
  g_tty_fd = -1;
  g_tty = t;
  g_tty_fd = fd;
}

void SetTerminalExitSequence(const std::string& bytes) {
  g_exit_len = 0;
  const std::size_t n = bytes.size() < sizeof g_exit_seq ? bytes.size() : sizeof g_exit_seq;
  std::memcpy(g_exit_seq, bytes.data(), n);
  g_exit_len = static_cast<std::sig_atomic_t>(n);
}

void RestoreTerminalNow() { RestoreTerminal(); }

int SignalWakeFd() { return g_wake[0]; }

void DrainSignalWake() {
  if (g_wake[0] < 0) return;
  // A handler that runs after this read bumps the count again, and the next drain reads.
  const std::sig_atomic_t wakes = g_wakes;
  if (wakes == g_drained) return;
  g_drained = wakes;
  char buf[64];
  while (RealSyscalls().Read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

bool TakeResized() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

bool TakeStopRequest() {
  if (!g_stop) return false;
  g_stop = 0;
  return true;
}

bool TakeContinued() {
  if (!g_continued) return false;
  g_continued = 0;
  return true;
}

void StopSelf() {
  Install(SIGTSTP, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  RealSyscalls().SignalMask(SIG_UNBLOCK, &set, nullptr);
  RealSyscalls().Raise(SIGTSTP);  // stops here until SIGCONT
  Install(SIGTSTP, OnFlag, 0);
}

}  // namespace hs
