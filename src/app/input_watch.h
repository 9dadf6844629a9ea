#pragma once
// Watching the keyboard while the program waits on something outside the toolkit (a printer).
#include <optional>

#include "toolkit/toolkit.h"

namespace hs {

// Looks at the input that has arrived, without waiting for more. Esc, a terminating signal or
// the end of input means stop; other keys and clicks are dropped, so that nothing else acts
// while the wait lasts; a resize is applied.
class InputWatch {
 public:
  explicit InputWatch(Toolkit& tk) : tk_(tk) {}

  // True to go on waiting. Never throws: it may run inside a C library's callback.
  bool KeepWaiting() noexcept;
  // Throws Interrupted when the watch saw a terminating signal or the end of input; the place
  // to call it is after the wait has been given up.
  void ThrowIfEnding() const;

 private:
  Toolkit& tk_;
  std::optional<int> ending_signal_;
};

}  // namespace hs
