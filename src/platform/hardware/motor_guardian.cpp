// The program's side of the talk with a motor guardian that has started: arming each step,
// confirming its motor-off, and noticing its end.
#include "platform/hardware/motor_guardian.h"

#include <poll.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/hardware/guardian_wire.h"
#include "platform/system/signals.h"

namespace hs {
namespace {

using guardian_wire::Ns;
using guardian_wire::SendKind;
using std::chrono::milliseconds;

// How long after the expiry the guardian has to count the motor-off.
constexpr milliseconds kExpiryGrace{250};
// A guardian heard this recently has just shown it answers: an arm then only sets the timer.
constexpr milliseconds kFreshWord{50};

int MsUntil(Clock& clock, Clock::TimePoint t) {
  const auto left = std::chrono::ceil<milliseconds>(t - clock.Now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

void MotorGuardian::SetLost(const std::string& why) {
  if (lost_.empty()) lost_ = why;
}

bool MotorGuardian::Receive(char want, Clock::TimePoint until) {
  for (;;) {
    if (TakeArrived(want)) return true;
    if (!lost_.empty() || clock_.Now() >= until) return false;
    const int r = sys_.PollOne(fd_, POLLIN, MsUntil(clock_, until));
    if (r < 0 && r != -EINTR) {
      SetLost("the motor guardian has ended");
      return false;
    }
  }
}

bool MotorGuardian::TakeArrived(char want) {
  for (bool read = false;; read = true) {
    while (inbox_next_ < inbox_end_) {
      if (Note(inbox_[inbox_next_++], want)) return true;
    }
    if (gone_next_) SetLost("the motor guardian has ended");
    // A read that did not fill the inbox took all there was.
    if (!lost_.empty() || (read && inbox_end_ < kInbox)) return false;
    std::size_t lengths[kInbox];
    const int n = sys_.ReceiveWaiting(fd_, inbox_, sizeof inbox_[0], kInbox, lengths);
    if (n == -EAGAIN) return false;
    inbox_next_ = inbox_end_ = 0;
    gone_next_ = n <= 0;
    for (int i = 0; i < n && !gone_next_; ++i) {
      if (lengths[i] == sizeof inbox_[0]) {
        ++inbox_end_;
      } else {
        // Its end of the socket closed (a length of 0) as it exits; anything else is no message.
        ending_ = ending_ || lengths[i] == 0;
        gone_next_ = true;
      }
    }
    if (inbox_end_ > 0) heard_ = clock_.Now();
  }
}

bool MotorGuardian::Note(const GuardianMessage& m, char want) {
  if (m.kind == guardian_msg::kReady) ready_ = true;
  if (m.kind == guardian_msg::kFailed) failed_errno_ = m.dor;
  // An answer comes only to an arm: what it has counted by then is of earlier steps.
  if (m.kind == guardian_msg::kArmed) offs_before_ = m.offs;
  return m.kind == want;
}

void MotorGuardian::Arm(std::uint8_t dor, Clock::TimePoint expiry) {
  ConfirmQuietly();
  // No arm is taken before the guardian is ready: the first waits for its word.
  if (lost_.empty() && !ready_ && !Receive(guardian_msg::kReady, clock_.Now() + kReadyLimit)) {
    SetLost("the motor guardian does not answer");
    throw std::runtime_error("hdsweep: " + lost_);
  }
  // A guardian heard just now has shown it answers, and it knows the drive: the timer alone
  // hands it the expiry, without waking it. The expiry is in the kernel before the motor goes
  // on, so a program stopped or killed from then on is covered all the same.
  const bool fresh = heard_ && clock_.Now() - *heard_ <= kFreshWord && told_ == dor;
  heard_.reset();  // the next arm without a word in between asks again
  offs_before_ = offs_taken_;  // what was read is of earlier steps
  if (lost_.empty() && fresh && sys_.SetTimer(timer_fd_, expiry) == 0) return;
  // Otherwise it is asked, and the motor stays off until it answers: one that is gone or
  // stopped is found first.
  told_.reset();
  if (lost_.empty() && !SendKind(sys_, fd_, guardian_msg::kArm, dor, Ns(expiry))) {
    SetLost("the motor guardian has ended");
  }
  if (!Receive(guardian_msg::kArmed, clock_.Now() + kAnswerLimit)) {
    SetLost("the motor guardian does not answer");
    throw std::runtime_error("hdsweep: " + lost_);
  }
  // Its answer (see Note) said how many motor-offs are of earlier steps, read or not: it answers
  // once the new expiry is on the timer. One counted after it may be this step's already, for an
  // expiry that is due at once.
  told_ = dor;
}

void MotorGuardian::Disarm() noexcept {
  if (lost_.empty() && sys_.SetTimer(timer_fd_, Clock::TimePoint{}) < 0) SetLost("the motor guardian has ended");
}

bool MotorGuardian::ConfirmExpired() {
  if (AwaitOff(clock_.Now() + kExpiryGrace)) return true;
  SetLost("the motor guardian did not switch the motor off");
  return false;
}

bool MotorGuardian::AwaitOff(Clock::TimePoint until) {
  for (;;) {
    // A motor-off counted before its end still counts.
    TakeOffs();
    if (offs_taken_ > offs_before_) {
      offs_before_ = offs_taken_;
      heard_ = clock_.Now();
      return true;
    }
    if (!lost_.empty() || clock_.Now() >= until) return false;
    // Its end shows on the socket.
    pollfd waits[2] = {{fd_, POLLIN, 0}, {off_count_fd_, POLLIN, 0}};
    const int r = sys_.Poll(waits, 2, MsUntil(clock_, until));
    if (r < 0 && r != -EINTR) {
      SetLost("the motor guardian has ended");
      return false;
    }
    if (r > 0 && waits[0].revents != 0) TakeArrived(0);
  }
}

void MotorGuardian::TakeOffs() {
  std::uint64_t offs = 0;
  if (sys_.Read(off_count_fd_, &offs, sizeof offs) == static_cast<long>(sizeof offs)) offs_taken_ += offs;
}

const std::string& MotorGuardian::Lost() {
  ConfirmQuietly();
  // Unasked, the guardian sends nothing but its end, and by then its exit has raised SIGCHLD:
  // the socket is looked at the first time and then only once a child has ended, so a run's
  // seconds make no call for it.
  if (lost_.empty() && (!looked_ || ChildExits() != child_exits_)) {
    looked_ = true;
    child_exits_ = ChildExits();
    TakeArrived(0);  // sees an end at once
  }
  return lost_;
}

}  // namespace hs
