#pragma once
// "Run this step; on an error show its window; Retry runs the step again from its beginning."
#include <functional>
#include <string>
#include <vector>

#include "records/formats.h"
#include "toolkit/toolkit.h"

namespace hs {

// A message window's contents: the message, its buttons and its title.
struct MessageWindow {
  std::string text;  // lines joined with CR LF
  Buttons buttons = Buttons::kOk;
  std::string title;
};

// Runs `step` until it succeeds or the user gives it up. A DosError (or running out of memory,
// error 7) sounds the bell and shows window_for(error number); Retry runs the step again from its
// beginning, any other answer gives up. True once the step has succeeded.
bool RunRetrying(Toolkit& tk, const std::function<void()>& step, const std::function<MessageWindow(int)>& window_for);

// Runs `steps` in order, each with RunRetrying; a step given up gives up the rest. True once the
// last step has succeeded; on false the caller undoes what the steps it ran left open.
bool RunStepsRetrying(Toolkit& tk, const std::vector<std::function<void()>>& steps,
                      const std::function<MessageWindow(int)>& window_for);

// The two lines every "unanticipated error" message ends with: the error's text and number.
std::string ErrorIsLines(int number);

}  // namespace hs
