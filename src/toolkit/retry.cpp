/*
 * Repeats a step until it succeeds or the user declines to retry, and builds the joined lines and
 * padded titles for the windows shown in between.
 */
#include "toolkit/retry.h"

#include <new>

#include "platform/errors.h"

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
    const MessageWindow w = window_for(error);
    tk.Bell();
    // Any answer but kRetry gives up, so a window with only an OK button ends the loop at the
    // first failure.
    if (tk.MessageBox(w.text, w.buttons, w.title) != answer::kRetry) return false;
  }
}

std::string JoinLines(std::initializer_list<std::string> lines) {
  std::string out;
  bool first = true;
  for (const std::string& l : lines) {
    if (!first) out += "\r\n";
    out += l;
    first = false;
  }
  return out;
}

std::string CentredTitle(const std::string& text) {
  // A 20-character text gets (76 - 20) / 2 = 28 spaces; one of 76 or more gets none.
  const int pad = (76 - static_cast<int>(text.size())) / 2;
  return std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ') + text;
}

std::string ErrorIsLines(int number) {
  return JoinLines({std::string("The error is: ") + ErrorText(number), "The error number is: " + std::to_string(number)});
}

}  // namespace hs
