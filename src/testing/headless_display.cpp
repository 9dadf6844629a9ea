#include "testing/headless_display.h"

#include <cstdint>

namespace hs {


void HeadlessDisplay::Present(const Grid& grid, std::optional<CursorPos> cursor) {
  // Taken as the terminal takes it, damaged spans only, so that a change painted without its
  // damage shows stale in the pictures as it would on the terminal. Its damage is this
  // presentation's, for the tests that look at what changed.
  grid_.ClearDamage();
  grid_.Update(grid);
  cursor_ = cursor;
  ++presents;
}

InputEvent HeadlessDisplay::Wait(std::optional<std::chrono::milliseconds> timeout) {
  while (next_ < script_.size()) {
    Step& s = script_[next_];
    if (s.idle) {
      if (timeout) return InputEvent{};
      ++next_;
      continue;
    }
    ++next_;
    if (s.check) {
      RepaintNow();
      s.check();
      return InputEvent{};  // let the loops look again: a check may have closed a form
    }
    return *s.event;
  }
  if (timeout) return InputEvent{};
  return InputEvent::Of(InputEvent::Type::kEnd);
}

HeadlessDisplay& HeadlessDisplay::Event(const InputEvent& e) {
  script_.push_back(Step{e, nullptr});
  return *this;
}
HeadlessDisplay& HeadlessDisplay::Key(int code, int shift_state) {
  std::uint8_t ch = 0;
  if (shift_state == 0 && (code == key::kEnter || code == key::kEscape || code == key::kBackspace || code == key::kSpace))
    ch = static_cast<std::uint8_t>(code);
  return Event(InputEvent::Key(code, shift_state, ch));
}
HeadlessDisplay& HeadlessDisplay::Type(const std::string& cp437) {
  for (char c : cp437) Event(InputEvent::Char(static_cast<std::uint8_t>(c)));
  return *this;
}
HeadlessDisplay& HeadlessDisplay::Alt(char letter) { return Event(InputEvent::Alt(letter)); }
HeadlessDisplay& HeadlessDisplay::Click(int row, int col) {
  Event(InputEvent::Mouse(row, col, MouseButton::kLeft, true));
  return Event(InputEvent::Mouse(row, col, MouseButton::kLeft, false));
}
HeadlessDisplay& HeadlessDisplay::Wheel(int row, int col, bool down) {
  return Event(InputEvent::Mouse(row, col, down ? MouseButton::kWheelDown : MouseButton::kWheelUp, true));
}
HeadlessDisplay& HeadlessDisplay::Then(std::function<void()> check) {
  script_.push_back(Step{std::nullopt, std::move(check)});
  return *this;
}
HeadlessDisplay& HeadlessDisplay::Idle() {
  Step s;
  s.idle = true;
  script_.push_back(std::move(s));
  return *this;
}

}  // namespace hs
