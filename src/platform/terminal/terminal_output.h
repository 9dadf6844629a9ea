#pragma once
// The output side of the terminal: reads the terminal's terminfo entry once into TerminalCaps,
// puts the tty in the program's mode and the screen in full-screen mode, and gives both back on
// every way out; the renderer decides the bytes of each update, since only it knows what is
// already on screen. It also hands the terminal back for a suspend and takes it again.
#include <termios.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/syscalls.h"
#include "platform/terminal/display.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_caps.h"

namespace hs {

class Terminfo;

class TerminalOutput {
 public:
  struct Options {
    int in_fd = 0;
    int out_fd = 1;
    const char* term = nullptr;  // nullptr: $TERM
    std::optional<bool> utf8;    // nullopt: from the locale's codeset
    std::function<const char*(const char*)> getenv;
    Syscalls* sys = nullptr;
  };

  // Throws std::runtime_error when the terminal cannot be set up.
  explicit TerminalOutput(const Options& options);
  ~TerminalOutput();
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Leaves full-screen mode and restores the tty; the destructor does it too.
  void Shutdown();
  bool active() const { return active_; }
  // What a crash writes to leave full-screen mode.
  const std::string& exit_sequence() const { return exit_sequence_; }

  Size size() const { return size_; }
  // Shows the grid, or below kMinScreen a notice asking for room.
  void Present(const Grid& grid, std::optional<CursorPos> cursor);
  // Paints what was presented where the screen is behind; `force` paints an old grid even at a
  // new size, which is otherwise left for the program's grid of that size.
  void Render(bool force = false);
  // The terminal shows the last grid presented (or the notice) as far as it can.
  bool painted() const { return painted_; }
  void Bell();

  // Reads the size from the tty; true when it changed, and then the screen is repainted whole.
  bool UpdateSize();
  // Hands the terminal back, stops the process until it is continued, and takes it again.
  void Suspend();
  // Takes the terminal again after the process was stopped and continued from outside.
  void Resume();
  // Until the program presents a grid of the new size, the old one is not painted at it.
  void SetResizePending(bool pending) { resize_pending_ = pending; }
  bool resize_pending() const { return resize_pending_; }

  std::uint64_t bytes_written() const { return bytes_written_; }
  void SetMonoStyles(std::function<MonoStyles()> styles) { mono_styles_ = std::move(styles); }

 private:
  void ReadCaps(const Options& options, const Terminfo& ti, const char* term);
  // What takes the screen for the program (alternate screen, scrolling region, a reset, a
  // clear) and what gives it back (cursor to the bottom line, shown, normal screen).
  void EnterScreen(bool hide_cursor);
  void LeaveScreen(bool show_cursor);
  void SetMode(const termios& mode);
  void Put(std::string_view s) { out_.append(s); }
  void Flush();
  void InvalidateScreen();
  bool TooSmall() const { return size_.rows < kMinScreen.rows || size_.cols < kMinScreen.cols; }

  Syscalls& sys_;
  int out_fd_;
  bool active_ = false;
  bool utf8_ = true;
  bool have_mode_ = false;  // the output is a tty whose mode was read
  termios shell_mode_{};
  termios program_mode_{};
  bool screen_left_ = false;  // handed back for a suspend

  TerminalCaps caps_;  // looked up once
  std::string exit_sequence_;
  std::string enacs_;
  // The screen's own sequences.
  std::string smcup_, rmcup_, csr_, rmir_, margin_, rmkx_, bell_;
  // The size the screen's own sequences are for: at first $LINES and $COLUMNS, else the tty's,
  // else the entry's; then the tty's whenever it tells one.
  Size screen_{24, 80};
  std::function<MonoStyles()> mono_styles_;

  Size size_;
  Grid desired_;  // the last grid presented, with its damage not yet shown
  std::optional<CursorPos> desired_cursor_;
  TermState shown_;
  bool painted_ = false;
  bool notice_ = false;
  Size notice_size_{0, 0};
  bool resize_pending_ = false;

  std::string out_;
  std::uint64_t bytes_written_ = 0;
  bool output_dead_ = false;
};

}  // namespace hs
