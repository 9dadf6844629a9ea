/*
 * Turns a step's exception into an error number, has window_for build the message for it, and
 * loops while the answer is Retry.
 */
#include "app/retry.h"

#include <new>

#include "platform/system/errors.h"

namespace hs {

bool RunRetrying(Toolkit& tk, const std::function<void()>& step, const std::function<MessageWindow(int)>& window_for) {
  for (;;) {
    int error = 0;
    try {
      step();
      return true;
    } catch (const DosError& e) {
      error = e.number();
    } catch (const std::bad_alloc&) {
      error = err::kOutOfMemory;
    }
    // Built anew after each failure and outside the try, so an exception from window_for itself
    // leaves the loop.
    const MessageWindow w = window_for(error);
    tk.Bell();
    if (tk.MessageBox(w.text, w.buttons, w.title) != answer::kRetry) return false;
  }
}

bool RunStepsRetrying(Toolkit& tk, const std::vector<std::function<void()>>& steps,
                      const std::function<MessageWindow(int)>& window_for) {
  // A retry repeats only the failing step, not those already finished; an empty list gives true.
  for (const auto& step : steps)
    if (!RunRetrying(tk, step, window_for)) return false;
  return true;
}

std::string ErrorIsLines(int number) {
  return JoinLines({std::string("The error is: ") + ErrorText(number), "The error number is: " + std::to_string(number)});
}

}  // namespace hs
