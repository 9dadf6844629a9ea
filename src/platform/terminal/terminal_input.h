#pragma once
// The input side of the terminal: reads the tty, decodes what it sends, and keeps the events for
// the program. One poll loop, on the tty and the signal wake pipe, serves both the event wait and
// the run's hold; what a stop, a continue or a resize does to the screen is the host's business.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/system/clock.h"
#include "platform/system/syscalls.h"
#include "platform/terminal/input.h"
#include "platform/terminal/input_decoder.h"

namespace hs {

class TerminalInput {
 public:
  // What the loop asks of the screen's side while it waits.
  class Host {
   public:
    virtual ~Host() = default;
    // Acts on the resize signals that have come, and with `stops` on stop and continue too;
    // true when the size changed and the program has not yet been told.
    virtual bool TakeTerminalSignals(bool stops) = 0;
    // Has the program lay its windows out for the new size and paints them, at once; false when
    // the program can only hear of it from the next Wait.
    virtual bool PaintNewSize() = 0;
    // The screen shows less than it should (a resize the program did not answer yet).
    virtual bool Behind() = 0;
    // Brings the screen up to the program's picture at once.
    virtual void CatchUp() = 0;
  };

  struct Options {
    int fd = 0;
    int wake_fd = -1;  // readable when a signal has come; -1: none
    Syscalls* sys = nullptr;
    Clock* clock = nullptr;
    std::chrono::milliseconds esc_delay = InputDecoder::kEscTimeout;
    // The tty's interrupt and suspend characters, which raw mode passes through as keys; -1: none.
    int intr_char = -1, susp_char = -1;
  };

  TerminalInput(const Options& options, Host& host);

  // The next event: a terminating signal, a resize, a key or click, the end of input, or kNone
  // once `timeout` has passed (nullopt: no limit).
  InputEvent Wait(std::optional<std::chrono::milliseconds> timeout);
  // Reads until `timeout` has passed without handing anything out, for the next Wait; a resize
  // is painted at once. Returns early for a terminating signal, a child's end or the end of input.
  void Hold(std::chrono::milliseconds timeout);

 private:
  // The loop both serve. Input that arrived before the deadline is decided before it ends: a lone
  // Esc pressed just before it waits out ESCDELAY and counts, so every key belongs to the window
  // it was pressed in.
  InputEvent Serve(std::optional<Clock::TimePoint> deadline, bool hand_out);
  void ReadInput(Clock::TimePoint now);
  // True when it raised the signal of the tty's interrupt or suspend character.
  bool TakeDecoded(Clock::TimePoint now);

  int fd_;
  int wake_fd_;
  Syscalls& sys_;
  Clock& clock_;
  Host& host_;
  std::chrono::milliseconds esc_delay_;
  int intr_char_, susp_char_;

  InputDecoder decoder_;
  std::deque<InputEvent> queue_;
  Clock::TimePoint feed_time_{};  // the arrival time given with the last bytes
  Clock::TimePoint read_time_{};  // when they were read
  bool quiet_since_read_ = true;  // the tty was seen empty after that read
  std::optional<Clock::TimePoint> quiet_seen_;  // when a wait last ended with the tty empty
  bool ended_ = false;
  bool resize_owed_ = false;  // a hold saw a resize that only the next Wait can tell
};

}  // namespace hs
