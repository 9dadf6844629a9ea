#pragma once
// The motor-off countdown, kept by a process of its own. Linux never runs the BIOS timer, so
// something has to switch each step's motor off when its count expires; if the program did it
// itself, a stopped (SIGSTOP, debugger, frozen cgroup), hung or killed program would leave the
// motor running. Before each motor-on the program sets the expiry on a timer the guardian holds
// too; the guardian switches the motor off when it expires, and adds one to a count the program
// reads. Timer and count are the kernel's: setting the one and reading the other wake nobody and
// copy no message, and the timer keeps the expiry whatever becomes of the program.
// The guardian is its own executable, so killing the program by name or by process group does
// not reach it, and it ignores every signal it can. When the program's end of the socket closes
// without a stand-down, it switches an armed motor off at once.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/hardware/motors_off.h"
#include "platform/system/clock.h"
#include "platform/system/syscalls.h"

namespace hs {

// The guardian's executable: its name must not contain the program's, or `pkill hdsweep`
// would match it.
constexpr char kGuardianName[] = "hs-motor-guard";

// What the guardian is given at start: descriptors at fixed numbers, the rest in its arguments.
namespace guardian_fd {
constexpr int kSocket = 3;
constexpr int kTrace = 4;   // closed when there is no trace
constexpr int kDevice = 5;  // and 6: the motor line's descriptors
constexpr int kTimer = 7;   // the expiry's timer, which the program sets too
constexpr int kOffCount = 8;  // the motor-offs it made at an expiry, which the program reads
}  // namespace guardian_fd

// One message each way, a datagram each.
struct GuardianMessage {
  char kind = 0;
  std::uint8_t dor = 0;           // kArm: the value about to be written
  std::uint8_t unused[2] = {};    // spelled out, so no stack bytes travel in the padding
  std::uint32_t offs = 0;         // kArmed: the motor-offs it has counted so far, all of them
  std::int64_t deadline_ns = 0;   // kArm: the expiry, on the monotonic clock
};
static_assert(sizeof(GuardianMessage) == 16, "the message's layout is the guardian's too");
namespace guardian_msg {
// From the program.
// The motor goes on now, at this value: set the timer to the deadline, and switch off when it
// expires. Later arms of the same drive only set the timer, while the guardian is heard from.
constexpr char kArm = 'A';
constexpr char kStandDown = 'D';  // the program ends with the motors off: leave quietly
// From the guardian.
constexpr char kReady = 'R';      // set up and listening; or kFailed with the exec's errno in dor
constexpr char kFailed = 'E';
constexpr char kArmed = 'a';
// An expiry's motor-off is told on the count (guardian_fd::kOffCount), not here.
}  // namespace guardian_msg

struct GuardianSetup {
  MotorLine line;
  int trace_fd = -1;           // the port trace, or -1
  Clock::TimePoint origin{};   // the back end's trace origin
  int timer_fd = -1;           // the expiry's timer (the guardian's side only)
  int off_count_fd = -1;       // the count of motor-offs at an expiry (the guardian's side only)
};

// The guardian's whole life, on its own side of the socket. Returns when the program has
// stood it down or gone; the caller exits.
void GuardMotors(Syscalls& sys, Clock& clock, int socket_fd, const GuardianSetup& setup) noexcept;

// The guardian as the program sees it.
class MotorGuardian {
 public:
  // Starts `program` in a process of its own with the setup's descriptors, and waits for it to
  // say it is ready. Throws std::runtime_error with a message ready for stderr.
  static std::unique_ptr<MotorGuardian> Start(Syscalls& sys, Clock& clock, const std::string& program,
                                              const GuardianSetup& setup);
  // Start in parts, so that the program can get on while the guardian starts and sets itself
  // up: Spawn starts it (nothing of the program is copied for it) and returns at once, having
  // thrown for a start that failed in the program; ConfirmStarted returns once its exec has
  // succeeded, and throws for a start that failed before it; AwaitReady waits for it to say it
  // is ready (at once when it already has). Without AwaitReady the ready word is read when it
  // comes, and the first Arm waits for it. All throw as Start does, and everything else waits
  // for ConfirmStarted first.
  static std::unique_ptr<MotorGuardian> Spawn(Syscalls& sys, Clock& clock, const std::string& program,
                                              const GuardianSetup& setup);
  void ConfirmStarted();
  struct Launch;  // what the child reads until its exec
  void AwaitReady();
  // Stands the guardian down; the motors must be off by then.
  ~MotorGuardian();
  MotorGuardian(const MotorGuardian&) = delete;
  MotorGuardian& operator=(const MotorGuardian&) = delete;

  // Before a motor goes on: returns once the expiry is on the timer and the guardian knows the
  // drive. Throws std::runtime_error when it is gone or does not answer.
  void Arm(std::uint8_t dor, Clock::TimePoint expiry);
  // After the program switched the motors off itself: clears the timer.
  void Disarm() noexcept;
  // At the expiry: true once the guardian has counted the motor-off; false when it is gone or
  // has not counted it within a short grace, and the caller must switch off itself.
  bool ConfirmExpired();
  // Why the guardian can no longer be relied on ("the motor guardian has ended"), or empty.
  // Looks without waiting.
  const std::string& Lost();

 private:
  MotorGuardian(Syscalls& sys, Clock& clock, int pid, int fd, int timer_fd, int off_count_fd);
  // Reads what the guardian has sent, waiting until `until`; false when it is gone.
  bool Receive(char want, Clock::TimePoint until);
  // Waits until the guardian has counted a motor-off, or until `until`; false when it is gone.
  bool AwaitOff(Clock::TimePoint until);
  // Reads the motor-offs counted since the last read into offs_taken_.
  void TakeOffs();
  // Takes in what has come, without waiting, up to `want`: true once that is among it. What
  // came after it stays in the inbox for the next call.
  bool TakeArrived(char want);
  // Notes one message; true when it is `want`.
  bool Note(const GuardianMessage& m, char want);
  void SetLost(const std::string& why);
  // How long a start may take before the guardian says it is ready: its loader and set-up as well.
  static constexpr std::chrono::milliseconds kReadyLimit{5000};
  // How long the program waits for an answer before it takes the guardian for hung. Generous:
  // a loaded machine may schedule it late, and the motor is not on while the program waits.
  static constexpr std::chrono::milliseconds kAnswerLimit{1000};
  // Once the child has exec'd or ended: throws for one that said it could not exec.
  void CheckStarted();
  // ConfirmStarted for where a failed start is found through Lost().
  void ConfirmQuietly() noexcept;

  Syscalls& sys_;
  Clock& clock_;
  int pid_;
  int fd_;
  int timer_fd_;
  int off_count_fd_;
  // The motor-offs read from the count, and how many of them were not the present step's: an
  // expiry counted before the arm's answer, or already confirmed.
  std::uint64_t offs_taken_ = 0, offs_before_ = 0;
  bool ending_ = false;  // its end of the socket has closed: it is exiting
  bool ready_ = false;
  int failed_errno_ = 0;  // what a child that could not exec said
  std::string program_;
  std::unique_ptr<Launch> launch_;  // until ConfirmStarted
  std::optional<Clock::TimePoint> heard_;  // when it last said anything
  std::optional<std::uint8_t> told_;       // the value of the last arm it answered
  std::string lost_;
  // Messages read in one call and not yet taken; the guardian's end follows them when gone_next_.
  static constexpr std::size_t kInbox = 4;
  GuardianMessage inbox_[kInbox];
  std::size_t inbox_next_ = 0, inbox_end_ = 0;
  bool gone_next_ = false;
  // Whether Lost() has looked since the start was confirmed, and the count of ended children then.
  bool looked_ = false;
  int child_exits_ = 0;
};

// Where the guardian's executable is: beside the running program (a build tree), else where the
// package installs it, found from the program's own folder (../libexec/hdsweep from bin).
std::string GuardianProgram(Syscalls& sys);

}  // namespace hs
