#pragma once
// The display on a real terminal: the output side (set-up, rendering, suspend and resume) and
// the input side (read, decode, signal wake) joined to serve the toolkit, with the process's
// signal handlers. Input is read from the tty and decoded here, so Esc and the mouse do not
// depend on any library's key tables.
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/system/clock.h"
#include "platform/system/linux_syscalls.h"
#include "platform/terminal/display.h"
#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_output.h"

namespace hs {

// Below kMinScreen it shows a notice instead of the grid. SIGINT, SIGTERM and SIGHUP come out of
// Wait as kInterrupt, a closed terminal as kEnd, SIGWINCH as kResize (during a Hold the new size
// is painted at once); SIGTSTP suspends with the terminal restored and repaints on return. Raw
// mode hands over the tty's interrupt and suspend keys (normally Ctrl+C and Ctrl+Z) as bytes;
// they still interrupt and suspend.
class TerminalDisplay final : public Display, private TerminalInput::Host {
 public:
  struct Options {
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    const char* term = nullptr;     // nullptr: $TERM
    std::optional<bool> utf8;       // nullopt: from the locale's codeset
    // Off for tests: no process-wide handlers, and Ctrl+C and Ctrl+Z stay plain keys.
    bool handle_signals = true;
    // Environment look-ups (NO_COLOR, NCURSES_NO_UTF8_ACS, ESCDELAY, HDSWEEP_PALETTE, COLORTERM);
    // nullptr: the process's.
    std::function<const char*(const char*)> getenv;
    Syscalls* sys = &RealSyscalls();
    Clock* clock = nullptr;  // nullptr: the system's
  };

  // Throws std::runtime_error when the terminal cannot be set up.
  TerminalDisplay();
  explicit TerminalDisplay(const Options& options);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Leaves full-screen mode and restores the tty; the destructor does it too.
  void Shutdown();

  Size GetSize() override { return output_->size(); }
  void Present(const Grid& grid, std::optional<CursorPos> cursor) override;
  InputEvent Wait(std::optional<std::chrono::milliseconds> timeout) override;
  bool Hold(std::chrono::milliseconds timeout) override;
  void Bell() override { output_->Bell(); }

  // Bytes written to the terminal, for measuring update costs.
  std::uint64_t bytes_written() const { return output_->bytes_written(); }
  // On a terminal without colours (or with NO_COLOR), the attributes standing in for each colour
  // pair, asked for at every update: the toolkit's scheme says which pairs mark what.
  void SetMonoStyles(std::function<MonoStyles()> styles) { output_->SetMonoStyles(std::move(styles)); }

 private:
  bool TakeTerminalSignals(bool stops) override;
  bool PaintNewSize() override;
  bool Behind() override { return !output_->painted(); }
  void CatchUp() override;
  void HandleTerminalSignals(bool stops);

  bool handle_signals_ = true;
  SystemClock system_clock_;
  std::unique_ptr<TerminalOutput> output_;
  std::unique_ptr<TerminalInput> input_;
};

}  // namespace hs
