// The motor guardian's start and end, as the program makes them: the spawn, the child's side up
// to the guardian's exec, the confirmation that it has started, and the stand-down.
#include "platform/hardware/motor_guardian.h"

#include <fcntl.h>
#include <poll.h>

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/hardware/guardian_wire.h"
#include "platform/hardware/pc_hardware.h"
#include "platform/system/errors.h"

namespace hs {
namespace {

using guardian_wire::Ns;
using guardian_wire::SendKind;

constexpr char kCannotStart[] = "hdsweep: cannot start the motor guardian: ";

constexpr int kTargets[] = {guardian_fd::kSocket, guardian_fd::kTrace, guardian_fd::kDevice,
                            guardian_fd::kDevice + 1, guardian_fd::kTimer, guardian_fd::kOffCount};
constexpr int kMoved = static_cast<int>(std::size(kTargets));

}  // namespace

// What the child needs, all of it made before the start: the child only moves descriptors.
struct MotorGuardian::Launch {
  std::string program, name = kGuardianName, kind, origin;
  char* argv[4];
  char* envp[1] = {nullptr};
  // Copies of the descriptors for each of kTargets (-1 for none), above the targets' numbers,
  // as a source may sit on another's target number.
  int parked[kMoved] = {-1, -1, -1, -1, -1, -1};
};

namespace {

constexpr int kFree = guardian_fd::kOffCount + 1;

// A number past the limit (EINVAL, EBADF) is the same shortage as no free number.
int Shortage(int r) { return r == -EINVAL || r == -EBADF ? EMFILE : -r; }

// The child's side, up to the guardian's exec.
void BecomeGuardian(Syscalls& sys, void* p) {
  const auto& plan = *static_cast<const MotorGuardian::Launch*>(p);
  const int* parked = plan.parked;
  // Every signal stays blocked from the spawn through the exec, so a Ctrl-C or a kill of the
  // program's group in this moment waits, and the guardian's first act ignores it and leaves the
  // session. A guardian without one of its descriptors could not keep its promise: it is not
  // started, and the program is told why on whichever copy of the socket is still there.
  int reply = parked[0];
  auto give_up = [&](int r) {
    SendKind(sys, reply, guardian_msg::kFailed, static_cast<std::uint8_t>(Shortage(r)));
    sys.Exit(127);
  };
  for (int i = 0; i < kMoved; ++i) {
    if (parked[i] < 0) continue;
    if (const int d = sys.Dup2(parked[i], kTargets[i]); d < 0) return give_up(d);
    if (i == 0) reply = guardian_fd::kSocket;
  }
  sys.CloseFrom(kFree);
  for (int i = 0; i < kMoved; ++i) {
    if (parked[i] < 0) sys.Close(kTargets[i]);
  }
  // The loader needs a free number to open the guardian's libraries, and would fail unseen.
  const int spare = sys.Fcntl(guardian_fd::kSocket, F_DUPFD, kFree);
  if (spare < 0) return give_up(spare);
  sys.Close(spare);
  // No terminal: the guardian outlives the session, and holds nothing it does not need.
  const int null_fd = sys.Open("/dev/null", O_RDWR, 0);
  if (null_fd >= 0) {
    for (int std_fd = 0; std_fd < 3; ++std_fd) sys.Dup2(null_fd, std_fd);
    if (null_fd > 2) sys.Close(null_fd);
  }
  sys.ChangeFolder("/");
  const int e = sys.Exec(plan.program.c_str(), plan.argv, plan.envp);
  SendKind(sys, guardian_fd::kSocket, guardian_msg::kFailed, static_cast<std::uint8_t>(-e));
  sys.Exit(127);
}

}  // namespace

std::unique_ptr<MotorGuardian> MotorGuardian::Start(Syscalls& sys, Clock& clock, const std::string& program,
                                                    const GuardianSetup& setup) {
  std::unique_ptr<MotorGuardian> g = Spawn(sys, clock, program, setup);
  if (g) g->AwaitReady();  // null only in a double's child, whose Exit returns
  return g;
}

std::unique_ptr<MotorGuardian> MotorGuardian::Spawn(Syscalls& sys, Clock& clock, const std::string& program,
                                                    const GuardianSetup& setup) {
  const std::string failed = kCannotStart;
  int pair[2];
  int r = sys.SocketPair(pair);
  if (r == -EMFILE) throw std::runtime_error(failed + kDescriptorLimitText);
  if (r < 0) throw std::runtime_error(failed + "socketpair: " + ErrnoText(-r));
  auto refuse = [&](int e, const char* call) {
    return std::runtime_error(failed + (e == -EMFILE ? std::string(kDescriptorLimitText) : call + ErrnoText(-e)));
  };
  // Each closed on the way out, unless handed to the guardian object.
  Fd ours(sys, pair[0]), theirs(sys, pair[1]);
  Fd timer(sys, sys.MakeTimer());
  if (timer.get() < 0) throw refuse(timer.get(), "timerfd: ");
  Fd offs(sys, sys.MakeCounter());
  if (offs.get() < 0) throw refuse(offs.get(), "eventfd: ");
  auto launch = std::make_unique<Launch>();
  launch->program = program;
  launch->kind = "none";
  switch (setup.line.kind) {
    case MotorLine::Kind::kNone: break;
    case MotorLine::Kind::kOutByte: launch->kind = "outb"; break;
    case MotorLine::Kind::kPortFile: launch->kind = "port"; break;
    case MotorLine::Kind::kDriver: launch->kind = "driver"; break;
  }
  launch->origin = std::to_string(Ns(setup.origin));
  Launch& l = *launch;
  l.argv[0] = l.name.data();
  l.argv[1] = l.kind.data();
  l.argv[2] = l.origin.data();
  l.argv[3] = nullptr;
  auto close_parked = [&] {
    for (const int fd : l.parked)
      if (fd >= 0) sys.Close(fd);
  };
  // What could fail in the child before its exec is tried here, where it is told before the
  // screen changes: the child does not say how it went until after the first frame. Parked at
  // the lowest free numbers above the targets, which a low descriptor limit (ulimit -n) may not
  // leave.
  const int sources[] = {theirs.get(), setup.trace_fd, setup.line.fd[0], setup.line.fd[1], timer.get(), offs.get()};
  for (int i = 0; i < kMoved; ++i) {
    if (sources[i] < 0) continue;
    l.parked[i] = sys.Fcntl(sources[i], F_DUPFD, kFree);
    if (const int e = l.parked[i]; e < 0) {
      close_parked();
      throw std::runtime_error(failed + (Shortage(e) == EMFILE ? std::string(kDescriptorLimitText) : "fcntl: " + ErrnoText(-e)));
    }
  }
  if (const int e = sys.CanExecute(program.c_str()); e < 0) {
    close_parked();
    throw std::runtime_error(failed + program + ": " + std::strerror(-e));
  }

  // The child shares this process's memory until its exec, so none of the program is copied for it.
  const int pid = sys.Spawn(&BecomeGuardian, &l);
  if (pid < 0) {
    close_parked();
    throw std::runtime_error(failed + "clone: " + ErrnoText(-pid));
  }
  if (pid == 0) {
    // A double that ran the child's side itself: what it did with them is its own.
    for (Fd* fd : {&ours, &theirs, &timer, &offs}) fd->release();
    return nullptr;
  }
  // The child has its own copy of the descriptor table. What it reads stays as it is until its exec.
  close_parked();
  std::unique_ptr<MotorGuardian> g(new MotorGuardian(sys, clock, pid, ours.release(), timer.release(), offs.release()));
  g->program_ = program;
  g->launch_ = std::move(launch);
  return g;
}

MotorGuardian::MotorGuardian(Syscalls& sys, Clock& clock, int pid, int fd, int timer_fd, int off_count_fd)
    : sys_(sys), clock_(clock), pid_(pid), fd_(fd), timer_fd_(timer_fd), off_count_fd_(off_count_fd) {}

void MotorGuardian::ConfirmStarted() {
  if (!launch_) return;
  sys_.AwaitSpawned();
  launch_.reset();
  CheckStarted();
}

void MotorGuardian::CheckStarted() {
  // The child's exec has succeeded or the child has ended, and what it says before the exec is
  // in the socket by then: a look without waiting tells a failed start.
  TakeArrived(guardian_msg::kReady);
  if (failed_errno_ == 0) {
    // One that has ended since (it may have, by the first frame) cannot be told from one that
    // ends later: Lost() says so, and no motor goes on without it. It looks once more, as an end
    // before the signal handlers were there raised no SIGCHLD that they counted.
    sys_.ReapWhenEnded(pid_);
    looked_ = false;
    return;
  }
  // A child that said why is on its way out: the destructor waits for it.
  ending_ = true;
  lost_ = failed_errno_ == EMFILE ? std::string(kDescriptorLimitText) : program_ + ": " + std::strerror(failed_errno_);
  throw std::runtime_error(kCannotStart + lost_);
}

void MotorGuardian::ConfirmQuietly() noexcept {
  try {
    ConfirmStarted();
  } catch (const std::exception&) {
    // Lost() says why from now on.
  }
}

void MotorGuardian::AwaitReady() {
  ConfirmStarted();
  if (ready_) return;
  if (lost_.empty() && Receive(guardian_msg::kReady, clock_.Now() + kReadyLimit)) return;
  // It ended after its exec, or never said a word.
  lost_ = "it did not start";
  throw std::runtime_error(kCannotStart + lost_);
}

MotorGuardian::~MotorGuardian() {
  ConfirmQuietly();  // the child may still be reading what it was given
  if (lost_.empty() && SendKind(sys_, fd_, guardian_msg::kStandDown)) {
    // It leaves at once; one that is stopped or hung is not waited for.
    GuardianMessage m;
    long n = -1;
    const int limit = static_cast<int>(kAnswerLimit.count());
    while (sys_.PollOne(fd_, POLLIN, limit) > 0 && (n = sys_.Read(fd_, &m, sizeof m)) > 0) {
    }
    ending_ = n == 0;
  }
  sys_.Close(fd_);
  sys_.Close(timer_fd_);
  sys_.Close(off_count_fd_);
  // Its end of the socket closes only as it exits, so then the wait is short; without the wait
  // the program could end first and leave it a zombie of an init that never reaps. One that is
  // stopped or hung is not waited for.
  if (ending_) {
    sys_.WaitPid(pid_);
  } else {
    sys_.WaitPidNoHang(pid_);
  }
}

std::string GuardianProgram(Syscalls& sys) {
  char self[4096];
  const long n = sys.ReadLink("/proc/self/exe", self, sizeof self);
  std::string folder = "/";
  if (n > 0 && static_cast<std::size_t>(n) < sizeof self) {
    folder.assign(self, static_cast<std::size_t>(n));
    folder.erase(folder.rfind('/') + 1);
  }
  const std::string beside = folder + kGuardianName;
  if (sys.Access(beside.c_str()) == 0) return beside;
  return folder + HDSWEEP_GUARDIAN_FROM_BIN "/" + kGuardianName;
}

}  // namespace hs
