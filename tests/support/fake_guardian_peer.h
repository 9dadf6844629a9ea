#pragma once
// The other side of the motor guardian's socket, its timer and its count, as a script on a fake
// clock: the part of the Syscalls double that either side of the guardian talks to.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/hardware/motor_guardian.h"
#include "testing/fake_clock.h"

namespace hs::support {

// What the other side sends, and when. Poll moves the clock to the next arrival (or by its
// timeout); after the last one the peer is gone.
//
// The expiry's timer runs on the same clock: an arrival of kind kSetsTimer stands for the
// program setting it (to deadline_ms, 0: clearing it) without a message. An arrival of kind
// kCountsOff stands for the guardian adding one to the count of its motor-offs: it goes to the
// count, not the socket, and each kArmed after it carries the total, as the guardian's do.
class FakeGuardianPeer {
 public:
  static constexpr char kSetsTimer = 'T';
  static constexpr char kCountsOff = 'x';
  struct Arrival {
    std::int64_t at_ms;
    char kind;  // 0: the peer goes away
    std::uint8_t dor = 0;
    std::int64_t deadline_ms = 0;
  };
  FakeClock* clock = nullptr;
  std::deque<Arrival> socket_in;
  int timer_fd = guardian_fd::kTimer;
  int off_count_fd = guardian_fd::kOffCount;
  std::optional<Clock::TimePoint> timer_at;  // set and not yet read
  std::uint64_t offs = 0;                    // counted and not yet read
  std::uint32_t offs_counted = 0;            // counted in all

 protected:
  static Clock::TimePoint At(std::int64_t ms) { return Clock::TimePoint(std::chrono::milliseconds(ms)); }
  bool TimerExpired() const { return timer_at && *timer_at <= clock->now; }
  bool Due() const { return !socket_in.empty() && At(socket_in.front().at_ms) <= clock->now; }
  // What the other side did by now to the timer and the count, which do not wait behind the
  // socket's messages; nothing after its end.
  void TakeSideEffects() {
    for (auto a = socket_in.begin(); a != socket_in.end() && At(a->at_ms) <= clock->now && a->kind != 0;) {
      if (a->kind == kSetsTimer) {
        timer_at = a->deadline_ms == 0 ? std::nullopt : std::optional<Clock::TimePoint>(At(a->deadline_ms));
      } else if (a->kind == kCountsOff) {
        ++offs;
        ++offs_counted;
      } else {
        ++a;
        continue;
      }
      a = socket_in.erase(a);
    }
  }
  // The next message on the socket, once it is due: its length, 0 for the peer's end.
  long TakeMessage(void* buf, std::size_t count) {
    TakeSideEffects();
    if (socket_in.empty() || !Due() || socket_in.front().kind == 0) return 0;
    const Arrival a = socket_in.front();
    socket_in.pop_front();
    GuardianMessage m;
    m.kind = a.kind;
    m.dor = a.dor;
    if (a.kind == guardian_msg::kArmed) m.offs = offs_counted;
    m.deadline_ns = a.deadline_ms * 1000000;
    std::memcpy(buf, &m, sizeof m < count ? sizeof m : count);
    return static_cast<long>(sizeof m);
  }
  // Whether the second descriptor of a two-descriptor poll has something.
  bool SecondReady(int fd) const { return fd == off_count_fd ? offs > 0 : TimerExpired(); }
  // The socket and the timer or the count: the clock moves to whichever comes first.
  int PollTwo(pollfd* fds, int timeout_ms) {
    const Clock::TimePoint limit = clock->now + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
      TakeSideEffects();
      fds[0].revents = socket_in.empty() ? POLLHUP : Due() ? POLLIN : 0;
      fds[1].revents = SecondReady(fds[1].fd) ? POLLIN : 0;
      if (fds[0].revents != 0 || fds[1].revents != 0) return (fds[0].revents != 0) + (fds[1].revents != 0);
      Clock::TimePoint next = At(socket_in.front().at_ms);
      if (fds[1].fd == timer_fd && timer_at && *timer_at < next) next = *timer_at;
      if (timeout_ms >= 0 && limit < next) {
        clock->now = limit;
        return 0;
      }
      clock->now = next;
    }
  }
};

}  // namespace hs::support
