#pragma once
// Signal handling for the terminal front end. Handlers only record what arrived; the event loop
// does the work. Crash signals are the exception: they restore the terminal as best they can and
// let the signal kill the process.
#include <string>

namespace hs {

// SIGINT, SIGTERM, SIGHUP and every other signal whose default ends the process (SIGQUIT, SIGUSR1,
// SIGALRM, real-time signals...) record their number; SIGPIPE and SIGXFSZ are ignored, so their
// calls fail with EPIPE and EFBIG; SIGWINCH, SIGTSTP, SIGCONT and SIGCHLD set flags for the display;
// crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) run the emergency path.
// Call once the terminal is set up.
void InstallSignalHandlers();

// The last terminating signal received, or 0. A call that fails with EINTR while one is pending
// gives up instead of retrying, so nothing blocked holds off the end.
int PendingSignal();
void ClearPendingSignal();

// Run first on a crash. Must be async-signal-safe (it may switch floppy motors off).
void SetEmergencyHook(void (*hook)() noexcept);

// The terminal mode to restore on a crash (a copy of the termios of `fd`, taken now, before the
// screen is set up), and the bytes that leave full-screen mode; an empty sequence means none.
void SaveTerminalMode(int fd);
void SetTerminalExitSequence(const std::string& bytes);
// Does on the spot what a crash handler does to the terminal, for a process about to _exit.
void RestoreTerminalNow();

// Readable whenever a handled signal has arrived, so a poll() on it cannot miss one that lands
// just before the poll starts. -1 before InstallSignalHandlers.
int SignalWakeFd();
// Empties the wake pipe; call before looking at the flags.
void DrainSignalWake();

// Each returns whether the signal arrived since the last call, and clears the flag.
bool TakeResized();       // SIGWINCH
bool TakeStopRequest();   // SIGTSTP
bool TakeContinued();     // SIGCONT

// How many times SIGCHLD has arrived: a wait that sees it change returns early, so the end of
// the motor guardian is noticed at once.
int ChildExits();

// The child the SIGCHLD handler reaps as soon as it ends (waitpid is async-signal-safe); reaped
// here at once if it has ended already. 0 for none. Other children are left to their waiters.
void ReapChildWhenItEnds(int pid);

// Stops the process the way SIGTSTP's default action would; returns once it is continued.
void StopSelf();

}  // namespace hs
