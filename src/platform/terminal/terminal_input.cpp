#include "platform/terminal/terminal_input.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/system/signals.h"

namespace hs {
namespace {
// How recently a wait must have found the tty empty for a look without waiting to rely on it.
constexpr std::chrono::milliseconds kJustSeenQuiet{2};
}  // namespace

TerminalInput::TerminalInput(const Options& options, Host& host)
    : fd_(options.fd),
      wake_fd_(options.wake_fd),
      sys_(*options.sys),
      clock_(*options.clock),
      host_(host),
      esc_delay_(options.esc_delay),
      intr_char_(options.intr_char),
      susp_char_(options.susp_char),
      decoder_(options.esc_delay) {}

InputEvent TerminalInput::Wait(std::optional<std::chrono::milliseconds> timeout) {
  std::optional<Clock::TimePoint> deadline;
  if (timeout) deadline = clock_.Now() + *timeout;
  return Serve(deadline, true);
}

void TerminalInput::Hold(std::chrono::milliseconds timeout) { Serve(clock_.Now() + timeout, false); }

InputEvent TerminalInput::Serve(std::optional<Clock::TimePoint> deadline, bool hand_out) {
  const int child_exits = ChildExits();
  for (;;) {
    // A child's end (the motor guardian's) cuts a hold short, for the run to notice at once.
    if (!hand_out && ChildExits() != child_exits) return InputEvent::Of(InputEvent::Type::kNone);
    // A stop waits for the wait that hands out input, which a run reaches with the motor off.
    bool resized = host_.TakeTerminalSignals(hand_out);
    if (hand_out) resized = std::exchange(resize_owed_, false) || resized;
    if (int sig = PendingSignal()) {
      InputEvent e = InputEvent::Of(InputEvent::Type::kInterrupt);
      e.signal = sig;
      return e;
    }
    if (resized) {
      if (hand_out) return InputEvent::Of(InputEvent::Type::kResize);
      // A hold paints the new size now, and hands out nothing.
      if (!host_.PaintNewSize()) resize_owed_ = true;
    }
    if (hand_out) {
      if (!queue_.empty()) {
        InputEvent e = queue_.front();
        queue_.pop_front();
        return e;
      }
      // Complete events only; nothing times out here. A suspend key is acted on at once, at the
      // top of the loop, not at the next wait.
      if (TakeDecoded(feed_time_) || !queue_.empty() || PendingSignal()) continue;
    }
    if (ended_) return InputEvent::Of(InputEvent::Type::kEnd);

    Clock::TimePoint now = clock_.Now();
    std::optional<Clock::TimePoint> until = deadline;
    if (auto d = decoder_.Deadline()) {
      // A pending sequence is decided at its time, once its last read is old enough, since its
      // bytes may have sat in the tty buffer a while. A hold lasts until then at least when they
      // came before its end, so the wait after it decides them: every key belongs to the second
      // it was pressed in. Bytes read after the end do not stretch it, or a key held down would.
      const Clock::TimePoint resolve = std::max(Clock::TimePoint(*d), read_time_ + esc_delay_);
      if (!until) {
        until = resolve;
      } else if (hand_out) {
        until = std::min(*until, resolve);
      } else if (read_time_ <= *deadline) {
        until = std::max(*until, resolve);
      }
    }
    int ms = -1;
    if (until) {
      const auto left = *until - now;
      ms = left <= Clock::Duration::zero()
               ? 0
               : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    // Right after a read, look once without waiting: bytes still queued belong with those read
    // (a split sequence); only once the tty is empty is there a quiet moment.
    if (!quiet_since_read_) ms = 0;
    if (ms != 0 && host_.Behind()) {
      // About to sleep with the screen out of date (a resize the program did not answer).
      host_.CatchUp();
      continue;
    }
    // A look without waiting right after a wait ended with the tty empty would find what that
    // wait found: a key pressed in between belongs with the next wait, as one pressed a moment
    // later would. A run's second ends with such a look, after its hold.
    if (ms == 0 && hand_out && quiet_since_read_ && !decoder_.Deadline() && deadline && now >= *deadline &&
        quiet_seen_ && now - *quiet_seen_ < kJustSeenQuiet) {
      return InputEvent::Of(InputEvent::Type::kNone);
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int rc = sys_.Poll(fds, wake_fd_ >= 0 ? 2 : 1, ms);
    if (rc < 0 && rc != -EINTR) ended_ = true;
    if (rc < 0) continue;
    now = clock_.Now();
    if (fds[0].revents & POLLNVAL) {
      ended_ = true;
      continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ReadInput(now);
      continue;
    }
    // A signal woke the poll: the top of the loop looks at it.
    if (rc > 0) continue;
    quiet_since_read_ = true;
    quiet_seen_ = now;
    if (hand_out && decoder_.Deadline() && now >= read_time_ + esc_delay_ && TakeDecoded(now)) continue;
    if (hand_out && !queue_.empty()) continue;
    if (!deadline) continue;
    if (now >= (hand_out ? *deadline : *until)) return InputEvent::Of(InputEvent::Type::kNone);
  }
}

void TerminalInput::ReadInput(Clock::TimePoint now) {
  std::uint8_t buf[4096];
  const long n = sys_.Read(fd_, buf, sizeof buf);
  if (n > 0) {
    // Bytes read without a quiet moment since the last read may have been waiting all along:
    // they count as arriving with the previous ones, so a paste split between reads is not
    // cut apart by the Esc timeout.
    const Clock::TimePoint arrived = quiet_since_read_ ? now : feed_time_;
    decoder_.Feed(buf, static_cast<std::size_t>(n), arrived);
    feed_time_ = arrived;
    read_time_ = now;
    quiet_since_read_ = false;
  } else if (n == 0 || (n != -EINTR && n != -EAGAIN)) {
    ended_ = true;  // end of file, or EIO once the terminal has hung up
  }
}

bool TerminalInput::TakeDecoded(Clock::TimePoint now) {
  bool raised = false;
  for (const InputEvent& e : decoder_.Take(now)) {
    // Raw mode hands us the tty's interrupt and suspend characters as keys; keep their meaning.
    auto is = [&e](int ch) {
      return ch > 0 && ch < 0x20 && e.type == InputEvent::Type::kKey && e.shift == shift::kCtrl && e.code == ch + 0x40;
    };
    if (is(intr_char_)) {
      sys_.Raise(SIGINT);
      raised = true;
    } else if (is(susp_char_)) {
      sys_.Raise(SIGTSTP);
      raised = true;
    } else {
      queue_.push_back(e);
    }
  }
  return raised;
}

}  // namespace hs
