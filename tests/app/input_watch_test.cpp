// Watching the input while a print waits.
#include <csignal>

#include <gtest/gtest.h>

#include "testing/headless_display.h"
#include "app/input_watch.h"
#include "toolkit/toolkit.h"

namespace hs {
namespace {

// Each row gets its own display, toolkit and watch, because an ending seen once sticks to the
// watch. Esc is the one event here that stops the wait with nothing to throw; Ctrl+C and the lost
// terminal stop it and then come out of ThrowIfEnding as a signal.
TEST(InputWatch, WhatStopsAWaitAndWhatIsDropped) {
  InputEvent interrupt = InputEvent::Of(InputEvent::Type::kInterrupt);
  interrupt.signal = SIGINT;
  struct Case {
    const char* name;
    InputEvent event;
    bool keep_waiting;
    int ending_signal;  // what ThrowIfEnding throws afterwards, 0 for nothing
  };
  const Case cases[] = {
      {"Esc", InputEvent::Key(key::kEscape, 0, 27), false, 0},
      {"Alt+Esc is no Esc", InputEvent::Key(key::kEscape, shift::kAlt), true, 0},
      {"a letter", InputEvent::Char('q'), true, 0},
      {"Alt+X", InputEvent::Alt('x'), true, 0},
      {"Enter", InputEvent::Key(key::kEnter, 0, 13), true, 0},
      {"a click", InputEvent::Mouse(3, 3, MouseButton::kLeft, true), true, 0},
      {"Ctrl+C", interrupt, false, SIGINT},
      {"the terminal went away", InputEvent::Of(InputEvent::Type::kEnd), false, SIGHUP},
  };
  for (const Case& c : cases) {
    HeadlessDisplay display;
    Toolkit tk(display);
    InputWatch watch(tk);
    display.Event(c.event);
    EXPECT_EQ(watch.KeepWaiting(), c.keep_waiting) << c.name;
    // An event that does not stop the wait must still have been read, or it would stay queued for
    // whoever reads next.
    EXPECT_TRUE(display.ScriptDone()) << c.name;
    int thrown = 0;
    try {
      watch.ThrowIfEnding();
    } catch (const Interrupted& i) {
      thrown = i.signal;
    }
    EXPECT_EQ(thrown, c.ending_signal) << c.name;
    // Once it has said stop, it keeps saying so.
    if (!c.keep_waiting && c.ending_signal != 0) {
      // The script is used up by now, so this second false comes from the ending the watch
      // remembers.
      EXPECT_FALSE(watch.KeepWaiting()) << c.name;
    }
  }
}

TEST(InputWatch, AResizeIsAppliedAndTheWaitGoesOn) {
  HeadlessDisplay display;
  Toolkit tk(display);
  InputWatch watch(tk);
  // The size is changed before the event is queued: the event carries no size, so the new one has
  // to come from the display.
  display.Resize({40, 120});
  display.Event(InputEvent::Of(InputEvent::Type::kResize));
  EXPECT_TRUE(watch.KeepWaiting());
  EXPECT_EQ(tk.ScreenSize().rows, 40);
  EXPECT_EQ(tk.ScreenSize().cols, 120);
}

TEST(InputWatch, APendingSignalStopsWithoutReadingInput) {
  HeadlessDisplay display;
  Toolkit tk(display);
  int pending = SIGTERM;
  // The hook reads pending by reference and answers SIGTERM on every call, so the wait ends before
  // the Esc queued below is looked at.
  tk.pending_signal = [&] { return pending; };
  InputWatch watch(tk);
  display.Key(key::kEscape);
  EXPECT_FALSE(watch.KeepWaiting());
  EXPECT_FALSE(display.ScriptDone()) << "the Esc is left for whoever reads next";
  EXPECT_THROW(watch.ThrowIfEnding(), Interrupted);
}

}  // namespace
}  // namespace hs
