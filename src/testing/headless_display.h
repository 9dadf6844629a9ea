#pragma once
// Headless screen for tests and screenshots.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/display.h"

namespace hs {

// Headless screen for tests and screenshots: scripted input, the presented grid kept in memory.
class HeadlessDisplay final : public Display {
 public:
  explicit HeadlessDisplay(Size size = {25, 80}) : size_(size) {}
  Size GetSize() override { return size_; }
  void Present(const Grid& grid, std::optional<CursorPos> cursor) override;
  InputEvent Wait(std::optional<std::chrono::milliseconds> timeout) override;
  void Bell() override { ++bells; }

  // Scripted input: events, and checks run when the toolkit next waits for input.
  HeadlessDisplay& Key(int code, int shift = 0);
  HeadlessDisplay& Type(const std::string& cp437);
  HeadlessDisplay& Alt(char letter);
  HeadlessDisplay& Click(int row, int col);
  HeadlessDisplay& Wheel(int row, int col, bool down);
  HeadlessDisplay& Event(const InputEvent& e);
  HeadlessDisplay& Then(std::function<void()> check);
  // Holds the rest of the script back until the program waits for input without a time limit,
  // as a user would type only after a cleaning run has finished.
  HeadlessDisplay& Idle();
  void Resize(Size s) { size_ = s; }
  bool ScriptDone() const { return next_ >= script_.size(); }

  const Grid& grid() const { return grid_; }
  std::optional<CursorPos> cursor() const { return cursor_; }
  std::string Row(int r, int c = 0, int n = -1) const { return grid_.RowText(r, c, n); }
  int bells = 0;
  int presents = 0;

 private:
  struct Step {
    std::optional<InputEvent> event;
    std::function<void()> check;
    bool idle = false;
  };
  Size size_;
  Grid grid_;
  std::optional<CursorPos> cursor_;
  std::vector<Step> script_;
  std::size_t next_ = 0;
};

}  // namespace hs
