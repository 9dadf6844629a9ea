#pragma once
// The display on a real terminal: the thin shell around the renderer. ncurses sets the terminal
// up and supplies terminfo, read once into TerminalCaps; the renderer decides the bytes, since
// only it knows what is already on screen and ncurses' own refresh adds an attribute reset to
// every update. Input is read from the tty and decoded here, so Esc and the mouse do not depend
// on ncurses' key tables.
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/terminal/display.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/system/linux_syscalls.h"

struct screen;

namespace hs {

// Below kMinSize it shows a notice instead of the grid. SIGINT, SIGTERM and SIGHUP come out of
// Wait as kInterrupt, a closed terminal as kEnd, SIGWINCH as kResize; SIGTSTP suspends with the
// terminal restored and repaints on return. Raw mode hands over the tty's interrupt and suspend
// keys (normally Ctrl+C and Ctrl+Z) as bytes; they still interrupt and suspend.
class CursesDisplay final : public Display {
 public:
  struct Options {
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    const char* term = nullptr;     // nullptr: $TERM
    std::optional<bool> utf8;       // nullopt: from the locale's codeset
    // Off for tests: no process-wide handlers, and Ctrl+C and Ctrl+Z stay plain keys.
    bool handle_signals = true;
    // Environment look-ups (NO_COLOR, NCURSES_NO_UTF8_ACS, ESCDELAY); nullptr: the process's.
    std::function<const char*(const char*)> getenv;
    Syscalls* sys = &RealSyscalls();
  };
  static constexpr Size kMinSize{24, 80};

  // Throws std::runtime_error when the terminal cannot be set up.
  CursesDisplay();
  explicit CursesDisplay(const Options& options);
  ~CursesDisplay() override;
  CursesDisplay(const CursesDisplay&) = delete;
  CursesDisplay& operator=(const CursesDisplay&) = delete;

  // Leaves full-screen mode and restores the tty; the destructor does it too.
  void Shutdown();

  Size GetSize() override { return term_size_; }
  void Present(const Grid& grid, std::optional<CursorPos> cursor) override;
  InputEvent Wait(std::optional<std::chrono::milliseconds> timeout) override;
  bool Hold(std::chrono::milliseconds timeout) override;
  void Bell() override;

  // Bytes this class has written to the terminal, for measuring update costs.
  std::uint64_t bytes_written() const { return bytes_written_; }
  // On a terminal without colours (or with NO_COLOR), the attributes standing in for each colour
  // pair, asked for at every update: the toolkit's scheme says which pairs mark what.
  void SetMonoStyles(std::function<MonoStyles()> styles) { mono_styles_ = std::move(styles); }

 private:
  void Setup(const Options& options);
  void ReadCaps(const Options& options);
  void Render(bool force = false);
  void Put(const std::string& s) { out_ += s; }
  void Flush();
  void UpdateSize();
  void Suspend();
  void Resume();
  void InvalidateScreen();
  void HandleTerminalSignals();
  // True when it raised the signal of the tty's interrupt or suspend character.
  bool TakeDecoded(InputDecoder::TimePoint now);
  void ReadInput(std::chrono::steady_clock::time_point now);
  bool TooSmall() const { return term_size_.rows < kMinSize.rows || term_size_.cols < kMinSize.cols; }

  Syscalls* sys_ = &RealSyscalls();
  int in_fd_ = STDIN_FILENO;
  int out_fd_ = STDOUT_FILENO;
  screen* screen_ = nullptr;
  void* in_file_ = nullptr;   // FILE*
  void* out_file_ = nullptr;  // FILE*
  bool active_ = false;
  bool utf8_ = true;
  bool handle_signals_ = true;

  TerminalCaps caps_;  // looked up once
  std::string exit_sequence_;  // what a crash writes to leave full-screen mode
  std::string enacs_;
  std::function<MonoStyles()> mono_styles_;

  Size term_size_;
  Grid desired_;  // the last grid presented
  std::optional<CursorPos> desired_cursor_;
  TermState shown_;
  bool painted_ = false;  // the terminal shows desired_ (or the notice) as far as it can
  bool notice_ = false;
  Size notice_size_{0, 0};

  std::string out_;
  std::uint64_t bytes_written_ = 0;
  bool output_dead_ = false;

  InputDecoder decoder_;
  std::chrono::milliseconds esc_timeout_ = InputDecoder::kEscTimeout;
  std::deque<InputEvent> queue_;
  std::chrono::steady_clock::time_point feed_time_{};  // the arrival time given with the last bytes
  std::chrono::steady_clock::time_point read_time_{};  // when they were read
  bool quiet_since_read_ = true;  // the tty was seen empty after that read
  bool input_ended_ = false;
  bool resize_pending_ = false;
  int intr_char_ = -1, susp_char_ = -1;  // the tty's Ctrl+C and Ctrl+Z, which raw mode passes through
};

}  // namespace hs
