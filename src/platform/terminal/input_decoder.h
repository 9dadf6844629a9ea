#pragma once
// Turns the bytes a terminal sends into input events. Pure: time comes in with the bytes, so the
// lone-Esc timeout can be tested without a clock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/input.h"

namespace hs {

class InputDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // An escape sequence still incomplete this long after its last byte is resolved as it stands:
  // a lone ESC becomes the Esc key, ESC followed by a letter has already become Alt+letter.
  static constexpr std::chrono::milliseconds kEscTimeout{25};
  // ESCDELAY as ncurses reads it, in milliseconds; unset or not a whole number gives kEscTimeout.
  static std::chrono::milliseconds EscDelay(const char* env_value);

  explicit InputDecoder(std::chrono::milliseconds esc_timeout = kEscTimeout) : esc_timeout_(esc_timeout) {}
  std::chrono::milliseconds esc_timeout() const { return esc_timeout_; }
  // Longest escape sequence kept whole; longer ones are skipped to their final byte.
  static constexpr std::size_t kMaxSequence = 64;

  void Feed(const std::uint8_t* bytes, std::size_t n, TimePoint now);
  void Feed(const std::string& bytes, TimePoint now) {
    Feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now);
  }
  // The events complete by `now`, oldest first.
  std::vector<InputEvent> Take(TimePoint now);
  // When the pending incomplete sequence resolves on its own; nullopt when nothing is pending.
  std::optional<TimePoint> Deadline() const;

 private:
  // Decodes what it can; with `expired`, an incomplete tail is resolved instead of kept.
  void Parse(bool expired);
  // Each decodes one unit at pending_[at] and returns the bytes it used, 0 if it needs more.
  std::size_t DecodeOne(std::size_t at, bool expired);
  std::size_t DecodePlain(std::size_t at, bool expired, std::optional<InputEvent>& out);
  std::size_t DecodeCsi(std::size_t at, bool expired);
  std::size_t DecodeSs3(std::size_t at, bool expired);
  void DecodeX10(std::uint8_t b, std::uint8_t x, std::uint8_t y);
  void Expire(TimePoint now);
  void Emit(const InputEvent& e) { events_.push_back(e); }

  std::chrono::milliseconds esc_timeout_;
  std::string pending_;  // the incomplete tail; complete input is decoded as soon as it arrives
  TimePoint last_byte_{};
  bool skipping_ = false;  // inside an over-long escape sequence
  MouseButton x10_button_ = MouseButton::kLeft;  // X10 releases do not say which button
  std::vector<InputEvent> events_;
};

}  // namespace hs
