/*
 * Drains queued input without blocking and latches the signal that ends the wait, which
 * ThrowIfEnding later raises outside the noexcept call.
 */
#include "app/input_watch.h"

#include <chrono>
#include <csignal>

namespace hs {

bool InputWatch::KeepWaiting() noexcept {
  // Once an ending is latched, later calls answer false without reading more input.
  if (ending_signal_) return false;
  try {
    if (tk_.pending_signal) {
      if (int sig = tk_.pending_signal()) {
        ending_signal_ = sig;
        return false;
      }
    }
    for (;;) {
      const InputEvent e = tk_.display().Wait(std::chrono::milliseconds(0));
      switch (e.type) {
        case InputEvent::Type::kNone: return true;
        case InputEvent::Type::kInterrupt: ending_signal_ = e.signal; return false;
        case InputEvent::Type::kEnd: ending_signal_ = SIGHUP; return false;
        case InputEvent::Type::kResize: tk_.Resized(); break;
        case InputEvent::Type::kKey:
          // Esc with no shift state stops the wait but leaves ending_signal_ unset, so
          // ThrowIfEnding does not throw for it.
          if (e.code == key::kEscape && e.shift == 0) return false;
          break;
        case InputEvent::Type::kMouse: break;
      }
    }
  } catch (...) {
    return false;  // whatever went wrong, waiting on is not the answer
  }
}

void InputWatch::ThrowIfEnding() const {
  if (ending_signal_) throw Interrupted{*ending_signal_};
}

}  // namespace hs
