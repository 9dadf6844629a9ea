// The input side's one loop on a virtual clock: keys typed at set moments, a poll that lets the
// clock run to the next of them, and a host standing in for the screen. What it checks is which
// turn of the program gets each key: the wait after the hold of the second it was pressed in.
#include "platform/terminal/terminal_input.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/strict_syscalls.h"

namespace hs {
namespace {

using std::chrono::milliseconds;
constexpr int kTty = 5, kWake = 6;

// Bytes typed and signals sent at moments of the clock.
class TypedSyscalls final : public StrictSyscalls {
 public:
  explicit TypedSyscalls(FakeClock& clock) : clock_(clock) {}
  struct Arrival {
    milliseconds at;
    std::string bytes;  // empty: a signal, seen on the wake pipe
  };
  std::vector<Arrival> script;
  std::vector<int> raised;
  std::function<void()> on_signal;  // what the signal's handler would have flagged

  int polls = 0;
  int Poll(pollfd* fds, std::size_t count, int timeout_ms) override {
    ++polls;
    const Clock::TimePoint limit = timeout_ms < 0 ? Clock::TimePoint::max() : clock_.now + milliseconds(timeout_ms);
    for (std::size_t i = next_; i < script.size(); ++i) {
      const Clock::TimePoint at = Clock::TimePoint(script[i].at);
      if (at > limit) break;
      if (at > clock_.now) clock_.now = at;
      const bool signal = script[i].bytes.empty();
      if (signal && count < 2) continue;
      (signal ? fds[1] : fds[0]).revents = POLLIN;
      if (signal) {
        next_ = i + 1;
        if (on_signal) on_signal();
      }
      return 1;
    }
    if (timeout_ms < 0) {
      fds[0].revents = POLLHUP;  // nothing more will come: end the test's input
      return 1;
    }
    clock_.now = limit;
    return 0;
  }
  long Read(int fd, void* buf, std::size_t count) override {
    EXPECT_EQ(fd, kTty);
    std::string got;
    while (next_ < script.size() && Clock::TimePoint(script[next_].at) <= clock_.now && !script[next_].bytes.empty())
      got += script[next_++].bytes;
    const std::size_t n = std::min(count, got.size());
    std::memcpy(buf, got.data(), n);
    return static_cast<long>(n);
  }
  int Raise(int sig) override {
    raised.push_back(sig);
    return 0;
  }

 private:
  FakeClock& clock_;
  std::size_t next_ = 0;
};

// The screen's side: a signal in the script is a resize.
struct FakeHost final : TerminalInput::Host {
  explicit FakeHost(FakeClock& clock, TypedSyscalls& sys) : clock(clock), sys(sys) {}
  bool TakeTerminalSignals(bool stops) override {
    if (!stops) ++calls_without_stops;
    const bool resized = resize_waiting;
    resize_waiting = false;
    return resized;
  }
  bool PaintNewSize() override {
    painted_at.push_back(clock.now);
    return laid_out;
  }
  bool Behind() override { return false; }
  void CatchUp() override {}

  FakeClock& clock;
  TypedSyscalls& sys;
  bool resize_waiting = false;
  bool laid_out = true;
  int calls_without_stops = 0;
  std::vector<Clock::TimePoint> painted_at;
};

struct Fixture {
  FakeClock clock;
  TypedSyscalls sys{clock};
  FakeHost host{clock, sys};
  std::unique_ptr<TerminalInput> input;

  explicit Fixture(milliseconds esc_delay = InputDecoder::kEscTimeout, bool wake = false) {
    TerminalInput::Options o;
    o.fd = kTty;
    o.wake_fd = wake ? kWake : -1;
    o.sys = &sys;
    o.clock = &clock;
    o.esc_delay = esc_delay;
    o.susp_char = 0x1A;
    input = std::make_unique<TerminalInput>(o, host);
  }
  // One second of a run: the hold to its end, then the turn that hands out what came.
  std::vector<InputEvent> Second(milliseconds end) {
    input->Hold(std::chrono::duration_cast<milliseconds>(Clock::TimePoint(end) - clock.now));
    std::vector<InputEvent> got;
    for (InputEvent e = input->Wait(milliseconds(0)); e.type != InputEvent::Type::kNone; e = input->Wait(milliseconds(0)))
      got.push_back(e);
    return got;
  }
};

int Escapes(const std::vector<InputEvent>& events) {
  int n = 0;
  for (const InputEvent& e : events) n += e.type == InputEvent::Type::kKey && e.code == key::kEscape;
  return n;
}

// A lone Esc pressed at any moment of a second, to its last millisecond, is handled at that
// second's end, even when ESCDELAY reaches past it; the second ends late by at most ESCDELAY.
TEST(TerminalInputTest, ALoneEscLateInASecondIsHandledAtThatSecondsEnd) {
  for (const int delay : {25, 100}) {
    for (int at = 950; at < 1000; at += 3) {
      SCOPED_TRACE("ESCDELAY " + std::to_string(delay) + ", Esc at " + std::to_string(at) + " ms");
      Fixture f{milliseconds(delay)};
      f.sys.script = {{milliseconds(at), "\x1b"}};
      const std::vector<InputEvent> first = f.Second(milliseconds(1000));
      EXPECT_EQ(Escapes(first), 1);
      EXPECT_EQ(first.size(), 1u);
      EXPECT_LE(f.clock.now, Clock::TimePoint(milliseconds(1000 + delay + 1)));
      EXPECT_TRUE(f.Second(milliseconds(2000)).empty()) << "nothing left for the next second";
    }
  }
}

// Two Esc in one second both belong to it, however close together; none is left over for the
// window that comes next.
TEST(TerminalInputTest, TwoEscInOneSecondBothStayInIt) {
  const struct {
    int first, second;
  } cases[] = {{100, 600}, {980, 990}, {998, 999}, {500, 999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second) + " ms");
    Fixture f;
    f.sys.script = {{milliseconds(c.first), "\x1b"}, {milliseconds(c.second), "\x1b"}};
    EXPECT_EQ(Escapes(f.Second(milliseconds(1000))), 2);
    EXPECT_TRUE(f.Second(milliseconds(2000)).empty());
  }
}

// A key held down cannot stretch a second: only what came before its end is waited for.
TEST(TerminalInputTest, AKeyHeldDownStillLetsEverySecondEnd) {
  Fixture f;
  for (int at = 5; at < 3000; at += 10) f.sys.script.push_back({milliseconds(at), "\x1b"});
  for (int second = 1; second <= 2; ++second) {
    SCOPED_TRACE("second " + std::to_string(second));
    const std::vector<InputEvent> got = f.Second(milliseconds(1000 * second));
    EXPECT_GT(Escapes(got), 0);
    EXPECT_LE(f.clock.now, Clock::TimePoint(milliseconds(1000 * second + 2 * 25 + 1)));
  }
}

// The turn right after a hold that ended with the tty empty hands out what the hold read
// without asking the tty again; a key pressed in that moment goes with the next second, as one
// pressed a moment later would. A turn that comes later looks again.
TEST(TerminalInputTest, TheTurnRightAfterAQuietHoldDoesNotLookAgain) {
  const struct {
    const char* name;
    int turn_at_ms;
    bool key_pressed;  // at 1001 ms
    int polls;
    bool key_now;      // handed out in this turn; else in the next second's
  } cases[] = {
      {"at once, nothing typed", 1000, false, 0, false},
      {"a millisecond later, a key typed in between", 1001, true, 0, false},
      {"5 ms later", 1005, true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.key_pressed) f.sys.script = {{milliseconds(1001), "a"}};
    f.input->Hold(milliseconds(1000));
    f.clock.now = Clock::TimePoint(milliseconds(c.turn_at_ms));
    f.sys.polls = 0;
    const InputEvent e = f.input->Wait(milliseconds(0));
    EXPECT_EQ(f.sys.polls, c.polls);
    EXPECT_EQ(e.type == InputEvent::Type::kKey && e.ch == 'a', c.key_now);
    if (c.key_pressed && !c.key_now) {
      const std::vector<InputEvent> next = f.Second(milliseconds(2000));
      ASSERT_EQ(next.size(), 1u);
      EXPECT_EQ(next[0].ch, 'a');
    }
  }
}

// Keys typed during a hold wait for the turn after it, Ctrl+Z included: the suspend comes at the
// second's end, with the motor off, not in the middle of it.
TEST(TerminalInputTest, AHoldHandsOutNothingAndLeavesCtrlZForItsEnd) {
  Fixture f;
  f.sys.script = {{milliseconds(200), "a"}, {milliseconds(500), "\x1a"}, {milliseconds(700), "\x1b[A"}};
  f.input->Hold(milliseconds(1000));
  EXPECT_TRUE(f.sys.raised.empty()) << "suspended inside the second";
  EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(1000)));
  std::vector<InputEvent> got;
  for (InputEvent e = f.input->Wait(milliseconds(0)); e.type != InputEvent::Type::kNone; e = f.input->Wait(milliseconds(0)))
    got.push_back(e);
  EXPECT_EQ(f.sys.raised, std::vector<int>{SIGTSTP});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ch, 'a');
  EXPECT_EQ(got[1].code, key::kUp);
}

// A resize during a hold is painted when it comes, not at the second's end, and the program is
// not told twice; where nobody could lay the windows out, the next wait tells. Keys typed around
// it still wait for the second's end.
TEST(TerminalInputTest, AResizeDuringAHoldIsPaintedWhenItComes) {
  for (const bool laid_out : {true, false}) {
    SCOPED_TRACE(laid_out ? "laid out at once" : "nobody to lay out");
    Fixture f{InputDecoder::kEscTimeout, true};
    f.host.laid_out = laid_out;
    f.sys.on_signal = [&f] { f.host.resize_waiting = true; };
    f.sys.script = {{milliseconds(200), "x"}, {milliseconds(300), ""}};
    f.input->Hold(milliseconds(1000));
    ASSERT_EQ(f.host.painted_at.size(), 1u);
    EXPECT_EQ(f.host.painted_at[0], Clock::TimePoint(milliseconds(300))) << "painted when it came";
    EXPECT_EQ(f.clock.now, Clock::TimePoint(milliseconds(1000))) << "the hold went on to its end";
    EXPECT_GT(f.host.calls_without_stops, 0) << "a hold leaves stops for the turn after it";
    std::vector<InputEvent::Type> got;
    for (InputEvent e = f.input->Wait(milliseconds(0)); e.type != InputEvent::Type::kNone; e = f.input->Wait(milliseconds(0)))
      got.push_back(e.type);
    using T = InputEvent::Type;
    const std::vector<T> told = laid_out ? std::vector<T>{T::kKey} : std::vector<T>{T::kResize, T::kKey};
    EXPECT_EQ(got, told);
  }
}

}  // namespace
}  // namespace hs
