#pragma once
// The small adapter between the toolkit and a screen: present a grid, wait for input.
#include <chrono>
#include <functional>
#include <optional>

#include "platform/terminal/grid.h"
#include "platform/terminal/input.h"

namespace hs {

// The smallest screen the windows fit on; a smaller terminal is asked for more room.
constexpr Size kMinScreen{24, 80};

struct CursorPos {
  int row = 0;
  int col = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  virtual Size GetSize() = 0;
  // Sends the cells that differ from the previously presented grid.
  virtual void Present(const Grid& grid, std::optional<CursorPos> cursor) = 0;
  // Waits up to timeout for one event (nullopt: wait indefinitely). kNone on timeout.
  virtual InputEvent Wait(std::optional<std::chrono::milliseconds> timeout) = 0;
  virtual void Bell() = 0;
  // Waits up to timeout without handing out input: what arrives meanwhile is read and kept for
  // the next Wait, so a lone Esc has had its quiet time by then. Returns early when a signal
  // arrives. False when the display cannot wait, and returned at once.
  virtual bool Hold(std::chrono::milliseconds timeout) {
    (void)timeout;
    return false;
  }

  // The toolkit's way to bring the screen up to date on the display's request, for a display
  // that shows the screen between events (a scripted one checks it there).
  void SetRepaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }
  // The toolkit's way to lay its windows out for a new size and paint them, for a display that
  // learns of a resize while the program is busy (a run's second).
  void SetResized(std::function<void()> resized) { resized_ = std::move(resized); }

 protected:
  void RepaintNow() {
    if (repaint_) repaint_();
  }
  // False when nobody listens, and the resize waits for the next event.
  bool ResizedNow() {
    if (!resized_) return false;
    resized_();
    return true;
  }

 private:
  std::function<void()> repaint_;
  std::function<void()> resized_;
};

}  // namespace hs
