#pragma once
// The display on a real terminal. ncurses sets the terminal up and supplies terminfo; the cells
// themselves are written directly, since only this class knows what is already on screen and
// ncurses' own refresh adds an attribute reset to every update. Input is read from the tty and
// decoded here, so Esc and the mouse do not depend on ncurses' key tables.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/input_decoder.h"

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
  void Bell() override;

  // Bytes this class has written to the terminal, for measuring update costs.
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  void Setup(const Options& options);
  void Render();
  // The order in which an update visits its changed cells.
  enum class CellOrder { kReading, kRowsUp, kRunsBackward, kBothBackward };
  struct RenderState {
    Grid shown;
    int row, col, fg, bg;
    bool bold, attrs_known, in_acs;
  };
  RenderState SaveState() const;
  void RestoreState(const RenderState& s);
  void RenderCells(int rows, int cols, CellOrder order);
  void DrawNotice();
  void DrawCell(int r, int c);
  bool GapCheaper(int r, int from, int to);
  std::size_t EraseRun(int r, int c);
  void SetAttrs(const Cell& cell, bool fg_matters);
  void SetAcs(bool on);
  void ResetAttrs();
  std::string MoveString(int r, int c) const;
  void Move(int r, int c);
  void ShowCursor(bool on);
  void Put(const std::string& s) { out_ += s; }
  void Put(const char* s);
  void Flush();
  void UpdateSize();
  void Suspend();
  void Resume();
  void InvalidateScreen();
  void HandleTerminalSignals();
  void TakeDecoded(InputDecoder::TimePoint now);
  void ReadInput(std::chrono::steady_clock::time_point now);
  bool TooSmall() const { return term_size_.rows < kMinSize.rows || term_size_.cols < kMinSize.cols; }

  int in_fd_ = STDIN_FILENO;
  int out_fd_ = STDOUT_FILENO;
  screen* screen_ = nullptr;
  void* in_file_ = nullptr;   // FILE*
  void* out_file_ = nullptr;  // FILE*
  bool active_ = false;
  bool utf8_ = true;
  bool handle_signals_ = true;

  // What the terminal can do, looked up once.
  struct CapStrings {
    std::string cup, home, cuf, cub, cub1, hpa, ech, el, clear, sgr0, bold, setaf, setab, civis, cnorm, smacs, rmacs;
    std::string exit_sequence;  // what a crash writes to leave full-screen mode
    bool bce = false, am = false, xenl = false;
    int colors = 0;
    bool combined_sgr = false;  // setaf/setab are plain ECMA-48 SGR, so changes can share one sequence
    std::array<std::string, 16> fg_param, bg_param;  // SGR parameters, when combined_sgr
    std::string bold_param;
  } caps_;
  std::array<std::string, 256> glyph_;  // the bytes showing each code
  std::array<bool, 256> glyph_acs_{};   // shown through the line-drawing set

  Size term_size_;
  Grid desired_;  // the last grid presented
  std::optional<CursorPos> desired_cursor_;
  Grid shown_;  // what is on the terminal, where it is known
  bool needs_clear_ = true;
  bool notice_ = false;
  Size notice_size_{0, 0};

  // Terminal state as far as our own output has set it; -1 where unknown or default.
  int cur_row_ = -1, cur_col_ = -1;
  int cur_fg_ = -1, cur_bg_ = -1;
  bool cur_bold_ = false;
  bool attrs_known_ = false;
  bool in_acs_ = false;
  bool cursor_visible_ = false;

  std::string out_;
  std::uint64_t bytes_written_ = 0;
  bool output_dead_ = false;

  InputDecoder decoder_;
  std::deque<InputEvent> queue_;
  std::chrono::steady_clock::time_point feed_time_{};  // the arrival time given with the last bytes
  std::chrono::steady_clock::time_point read_time_{};  // when they were read
  bool quiet_since_read_ = true;  // the tty was seen empty after that read
  bool input_ended_ = false;
  bool resize_pending_ = false;
  int intr_char_ = -1, susp_char_ = -1;  // the tty's Ctrl+C and Ctrl+Z, which raw mode passes through
};

}  // namespace hs
