#pragma once
// Runs a program in a pseudo-terminal and keeps a terminal emulator (libvterm) fed with its
// output, so tests can type, click and read back the screen cell by cell.
//
// Coordinates are 0-based (row, col) everywhere in this API; the mouse helpers convert them to
// the 1-based positions of the SGR mouse protocol.
//
// Colours are the terminal's palette indexes 0-15 (ANSI order: 1 red, 4 blue) as the user sees
// them: reverse video is applied, a default foreground reads as 7 and a default background as 0
// (Cell::default_fg / default_bg tell them apart from explicit colours). A colour outside the
// 16-colour palette (256-colour index or RGB) reads as -1. The program's grid numbers colours in
// CGA order (1 blue, 4 red); Cell::cga_fg()/cga_bg() and CgaColor() convert.
//
// Nothing here sleeps for a fixed time: every wait is a bounded poll that keeps reading output.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;
typedef struct VTermState VTermState;

namespace hs::e2e {

using std::chrono::milliseconds;

struct LaunchOptions {
  std::string path;                          // executable; run directly, no PATH search
  std::vector<std::string> args;             // arguments after argv[0]
  std::map<std::string, std::string> env;    // added to (or replacing in) the inherited environment
  std::string workdir;                       // empty: the test's own directory
  int rows = 25;
  int cols = 80;
  std::string term = "xterm-256color";
  std::string locale = "C.UTF-8";            // LANG and LC_ALL
};

// ANSI and CGA order differ by swapping red and blue (bits 0 and 2); the map is its own inverse.
constexpr int CgaColor(int ansi) {
  return ansi < 0 ? ansi : (ansi & ~5) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
}

struct Cell {
  std::uint32_t cp = ' ';  // first code point; a blank cell reads as a space
  std::string text = " ";  // all code points of the cell as UTF-8
  int fg = 7;
  int bg = 0;
  bool bold = false;
  bool reverse = false;    // already applied to fg/bg
  bool underline = false;
  bool default_fg = true;  // before reverse
  bool default_bg = true;
  bool vga = false;        // a colour sent as the VGA's own (a 256-colour entry or RGB), not the terminal's
  int fg_index = -1;       // the 256-colour entry as sent (after reverse, like fg); -1: default or RGB
  int bg_index = -1;
  int cga_fg() const { return CgaColor(fg); }
  int cga_bg() const { return CgaColor(bg); }
};

struct Pos {
  int row = -1;
  int col = -1;
  bool found() const { return row >= 0; }
};

struct ExitStatus {
  enum class How { kRunning, kExited, kSignaled };
  How how = How::kRunning;  // kRunning: the wait timed out
  int value = 0;            // exit code or signal number
  bool Exited(int code) const { return how == How::kExited && value == code; }
  bool Signaled(int sig) const { return how == How::kSignaled && value == sig; }
  std::string ToString() const;
};

enum class Key {
  kEsc, kEnter, kTab, kBackTab, kBackspace,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

// Modifier bits for Key().
namespace mod {
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
}  // namespace mod

enum class Mouse { kLeft = 0, kMiddle = 1, kRight = 2 };

class PtyHarness {
 public:
  explicit PtyHarness(const LaunchOptions& opts);
  // Kills (SIGKILL) and reaps the child if it is still running.
  ~PtyHarness();
  PtyHarness(const PtyHarness&) = delete;
  PtyHarness& operator=(const PtyHarness&) = delete;

  // Convenience: /bin/sh -c script.
  static LaunchOptions Shell(const std::string& script);

  pid_t pid() const { return pid_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // --- Output -----------------------------------------------------------------------------
  // Waits up to timeout for output, then reads all that is there (0: no waiting).
  // Returns the number of bytes read.
  std::size_t Pump(milliseconds timeout = milliseconds(0));
  // Polls until pred() holds, pumping output meanwhile. Returns pred()'s final value.
  bool WaitFor(const std::function<bool()>& pred, milliseconds timeout = milliseconds(5000));
  bool WaitForText(std::string_view utf8, milliseconds timeout = milliseconds(5000));
  // Pumps until no output has arrived for `quiet` (bounded by `timeout`); false on timeout.
  bool WaitQuiet(milliseconds quiet = milliseconds(200), milliseconds timeout = milliseconds(5000));

  // Every byte read from the terminal, in order.
  const std::string& Log() const { return log_; }
  std::size_t TotalBytes() const { return log_.size(); }
  // Offsets into the log: Mark() remembers the current end, and returns it.
  std::size_t Mark() { return mark_ = log_.size(); }
  std::size_t BytesSinceMark() const { return log_.size() - mark_; }
  std::string LogSince(std::size_t offset) const { return offset < log_.size() ? log_.substr(offset) : ""; }
  std::string LogSinceMark() const { return LogSince(mark_); }

  // --- Screen -----------------------------------------------------------------------------
  Cell CellAt(int row, int col) const;
  std::string CharAt(int row, int col) const { return CellAt(row, col).text; }
  // One row as UTF-8; col/n select a segment (n < 0: to the end of the row).
  std::string RowText(int row, int col = 0, int n = -1) const;
  std::vector<std::string> ScreenRows() const;
  // First occurrence of utf8 on screen (searched row by row), or a Pos with row -1.
  Pos Find(std::string_view utf8) const;
  bool HasText(std::string_view utf8) const { return Find(utf8).found(); }
  Pos Cursor() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool AltScreen() const { return alt_screen_; }
  // Times the program switched to, and back from, the alternate screen.
  int AltScreenEntries() const { return alt_entries_; }
  int AltScreenExits() const { return alt_exits_; }
  // The normal screen as it was when the alternate screen was last entered (empty before that).
  const std::vector<std::string>& NormalScreenAtAltEntry() const { return normal_at_alt_; }
  // Lines that scrolled off the top of the normal screen.
  const std::vector<std::string>& Scrollback() const { return scrollback_; }
  // Mouse reporting as the program requested it: 0 off, 1 clicks, 2 drags, 3 all motion.
  int MouseMode() const { return mouse_mode_; }
  std::string Title() const { return title_; }
  int Bells() const { return bells_; }
  // The screen with row numbers, cursor and modes, for failure messages.
  std::string Dump() const;
  // Each cell of a row as fg/bg hex digits ("e1 e1 70 ..."), for failure messages.
  std::string DumpColors(int row) const;

  // --- Input ------------------------------------------------------------------------------
  void Send(std::string_view bytes);
  void Type(std::string_view utf8) { Send(utf8); }
  // Keys as xterm sends them; cursor keys follow the program's cursor-key mode.
  void Press(Key k, int mods = 0);
  void Alt(char letter);   // ESC letter
  void Ctrl(char letter);  // the control code
  // SGR mouse reports (the program must have asked for mouse reporting to understand them).
  void MouseDown(int row, int col, Mouse b = Mouse::kLeft, int mods = 0);
  void MouseUp(int row, int col, Mouse b = Mouse::kLeft, int mods = 0);
  void Click(int row, int col, Mouse b = Mouse::kLeft) { MouseDown(row, col, b); MouseUp(row, col, b); }
  void Wheel(int row, int col, bool down);

  // --- Process ----------------------------------------------------------------------------
  // Changes the terminal size; the kernel sends SIGWINCH to the program.
  void Resize(int rows, int cols);
  void Kill(int sig);
  // Closes the terminal's master side, as a terminal window that goes away does: the kernel
  // hangs up the program's session. Output and input stop working after this.
  void CloseTerminal();
  // Reaps the child if it ends within timeout, then drains its last output.
  ExitStatus WaitExit(milliseconds timeout = milliseconds(5000));
  bool Running();

 private:
  void Feed(const char* data, std::size_t n);
  void FeedVterm(const char* data, std::size_t n);
  void WriteAll(const char* data, std::size_t n);
  void SnapshotNormalScreen();
  bool Reap(bool block);
  friend struct VtermHooks;

  pid_t pid_ = -1;
  int master_ = -1;
  bool eof_ = false;
  bool feeding_ = false;     // inside the emulator, which must not be re-entered
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::string log_;
  std::size_t mark_ = 0;
  std::size_t fed_ = 0;       // log prefix already given to the emulator
  std::size_t search_ = 0;    // where the next search for an alternate-screen switch starts
  bool alt_screen_ = false;
  int alt_entries_ = 0;
  int alt_exits_ = 0;
  bool cursor_visible_ = true;
  int mouse_mode_ = 0;
  int bells_ = 0;
  std::string title_;
  std::vector<std::string> normal_at_alt_;
  std::vector<std::string> scrollback_;
  ExitStatus status_;
};

}  // namespace hs::e2e
