// Running steps with Retry, giving up on Cancel.
#include "app/retry.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system/errors.h"
#include "platform/terminal/input.h"
#include "testing/headless_display.h"
#include "toolkit/toolkit.h"

namespace hs {
namespace {

// The error number goes into the text only. The title is the same for every number, and it is what
// the first test collects from each window.
MessageWindow Window(int error) { return {"failed " + std::to_string(error), Buttons::kRetryCancel, "Error"}; }

// Three steps; the second fails `failures` times with error 57, then succeeds. Each answer is
// Enter (Retry has the focus) or Esc (Cancel).
TEST(RunStepsRetrying, RetryRepeatsOnlyTheFailedStepAndCancelGivesUpTheRest) {
  struct Case {
    const char* name;
    int failures;
    // One key for each window expected, so its size is also the number of windows and bells. A
    // cancelled row may hold fewer answers than failures: with 3 failures, Enter and Esc leave one
    // failure unused.
    std::vector<int> answers;
    bool done;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"no failure", 0, {}, true, {"one", "two", "three"}},
      {"retried twice", 2, {key::kEnter, key::kEnter}, true, {"one", "two", "two", "two", "three"}},
      {"cancelled", 1, {key::kEscape}, false, {"one", "two"}},
      {"retried, then cancelled", 3, {key::kEnter, key::kEscape}, false, {"one", "two", "two"}},
  };
  for (const Case& c : cases) {
    HeadlessDisplay display;
    Toolkit tk(display);
    std::vector<std::string> ran;
    std::vector<std::string> windows;
    // The caption is taken in a callback queued ahead of the key, while the window is still open
    // to be asked.
    for (int k : c.answers)
      display.Then([&] { windows.push_back(tk.TopForm()->self().Caption()); }).Key(k);
    int left = c.failures;
    const bool done = RunStepsRetrying(tk,
                                       {
                                           [&] { ran.push_back("one"); },
                                           [&] {
                                             // Noted before the failure test, so that attempts
                                             // that throw are listed too: 2 failures give "two"
                                             // three times.
                                             ran.push_back("two");
                                             if (left == 0) return;
                                             --left;
                                             throw DosError(57);
                                           },
                                           [&] { ran.push_back("three"); },
                                       },
                                       Window);
    EXPECT_EQ(done, c.done) << c.name;
    EXPECT_EQ(ran, c.ran) << c.name;
    EXPECT_EQ(windows, std::vector<std::string>(c.answers.size(), "Error")) << c.name;
    EXPECT_EQ(display.bells, static_cast<int>(c.answers.size())) << c.name;
    EXPECT_TRUE(display.ScriptDone()) << c.name;
  }
}

// Running out of memory is answered as error 7; anything else is no error window's business.
TEST(RunStepsRetrying, OutOfMemoryGetsItsWindowAndOtherExceptionsPassThrough) {
  HeadlessDisplay display;
  Toolkit tk(display);
  int asked = 0;
  // This answers the window that bad_alloc opens. Nothing is queued for the logic_error further
  // down, which has to leave RunStepsRetrying without asking anyone.
  display.Key(key::kEscape);
  EXPECT_FALSE(RunStepsRetrying(
      tk, {[] { throw std::bad_alloc(); }},
      [&](int error) {
        asked = error;
        return Window(error);
      }));
  EXPECT_EQ(asked, err::kOutOfMemory);
  EXPECT_THROW(RunStepsRetrying(tk, {[] { throw std::logic_error("bug"); }}, Window), std::logic_error);
  EXPECT_TRUE(display.ScriptDone());
}

}  // namespace
}  // namespace hs
