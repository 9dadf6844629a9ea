/*
 * Draws a grid of character cells on a terminal by sending the difference from what the terminal
 * is believed to show, and turns its bytes and signals into input events. Present stores the
 * wanted grid, Render compares it with shown_, and the escape strings gather in out_ until Flush
 * writes them. ncurses serves for set-up, mode changes and terminfo lookups. The tracked cursor,
 * colours and character set let Move, SetAttrs and SetAcs skip what is already in force, so output
 * that bypasses them must be followed by marking that state unknown. After Shutdown, Present does
 * nothing and Wait reports the end.
 */
#include "platform/curses_display.h"

// Must precede curses.h, whose function-like macros such as clear() would otherwise rewrite member
// calls like out_.clear().
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/signals.h"

namespace hs {
namespace {

using Clock = std::chrono::steady_clock;

// DOS colour numbers (blue is 1) to ANSI ones (red is 1).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Marks a cell whose contents on screen are not known; no real cell matches it.
constexpr Cell kUnknownCell{0, 0xFF, 0xFF};

// Mode 1000 reports button presses and releases; mode 1006 sends the coordinates as decimal
// numbers, so wide terminals fit. The off string undoes them in reverse order.
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

// Runs of blanks shorter than this are cheaper to write than to erase and then move past.
constexpr int kMinEraseRun = 12;

// Codes 0 and 0xFF draw nothing in code page 437, so they count as spaces. kUnknownCell has code 0
// and is blank by this test too.
bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// Decides whether a cell may be left unsent. A space in colour 7 on 1 matches code 0 in colour 15
// on 1. The 0xFF tests keep kUnknownCell, itself blank, from matching a real blank.
bool Equivalent(const Cell& a, const Cell& b) {
  // A blank shows only its background.
  return a == b || (IsBlank(a.ch) && IsBlank(b.ch) && a.bg == b.bg && a.fg != 0xFF && b.fg != 0xFF);
}

// Terminfo padding ("$<5>") is for hardware terminals that are long gone.
std::string StripPadding(const char* s) {
  // "\x1b[H$<5>" becomes "\x1b[H". A "$<" with no closing ">" is kept as ordinary text, and null
  // gives an empty string.
  std::string out;
  if (!s) return out;
  for (const char* p = s; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

// tigetstr answers -1 for a name that is no string capability and null for one the terminal lacks.
// Both become an empty string, which the rest of the code tests for. It needs the terminal that
// newterm sets up.
std::string Str(const char* name) {
  char* s = tigetstr(name);
  if (s == reinterpret_cast<char*>(-1)) return {};
  return StripPadding(s);
}

// An absent capability stays empty after expansion, so callers can treat the result like Str's.
std::string Tp(const std::string& cap, int a) {
  if (cap.empty()) return {};
  return StripPadding(tiparm(cap.c_str(), a));
}

std::string Tp(const std::string& cap, int a, int b) {
  if (cap.empty()) return {};
  return StripPadding(tiparm(cap.c_str(), a, b));
}

// The parameters of a plain "ESC [ params m", or nullopt if the string is anything else.
std::optional<std::string> SgrParams(const std::string& s) {
  // For "\x1b[34m", five characters long, the two in the middle, "34", are returned. Bare
  // parameters can be joined with others into a single sequence, which SetAttrs relies on.
  if (s.size() < 4 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'm') return std::nullopt;
  std::string p = s.substr(2, s.size() - 3);
  if (p.empty()) return std::nullopt;
  for (char c : p)
    if (!(c >= '0' && c <= '9') && c != ';') return std::nullopt;
  return p;
}

}  // namespace

CursesDisplay::CursesDisplay() : CursesDisplay(Options{}) {}

CursesDisplay::CursesDisplay(const Options& options) { Setup(options); }

CursesDisplay::~CursesDisplay() { Shutdown(); }

void CursesDisplay::Setup(const Options& options) {
  in_fd_ = options.in_fd;
  out_fd_ = options.out_fd;
  // A program still in the C locale gets the environment's, because nl_langinfo below reports the
  // character set of the current locale. A locale the caller has already chosen is kept.
  const char* loc = std::setlocale(LC_CTYPE, nullptr);
  if (!loc || std::strcmp(loc, "C") == 0 || std::strcmp(loc, "POSIX") == 0) std::setlocale(LC_ALL, "");
  utf8_ = options.utf8 ? *options.utf8 : std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  // Before ncurses changes anything: this is what a crash puts back.
  if (options.handle_signals) SaveTerminalMode(isatty(in_fd_) ? in_fd_ : out_fd_);
  handle_signals_ = options.handle_signals;
  termios t{};
  if (handle_signals_ && tcgetattr(in_fd_, &t) == 0) {
    // Read before raw(), which stops the tty from turning these characters into signals;
    // TakeDecoded does that job afterwards. A disabled character is not recorded.
    if (t.c_cc[VINTR] != _POSIX_VDISABLE) intr_char_ = t.c_cc[VINTR];
    if (t.c_cc[VSUSP] != _POSIX_VDISABLE) susp_char_ = t.c_cc[VSUSP];
  }

  // ncurses gets streams on duplicates, so closing them in Shutdown leaves the caller's
  // descriptors open. Flush writes to out_fd_ directly, past these streams.
  int in_dup = dup(in_fd_), out_dup = dup(out_fd_);
  FILE* in = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
  FILE* out = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
  if (in && out) screen_ = newterm(options.term, out, in);
  if (!screen_) {
    // fclose also closes the duplicate under a stream, so close is for a descriptor that fdopen
    // never took over.
    for (auto [file, fd] : {std::pair{in, in_dup}, std::pair{out, out_dup}}) {
      if (file) {
        fclose(file);
      } else if (fd >= 0) {
        close(fd);
      }
    }
    throw std::runtime_error("cannot set up the terminal (is TERM right?)");
  }
  in_file_ = in;
  out_file_ = out;
  set_term(screen_);
  // raw() delivers control characters as bytes instead of signals, and nonl() keeps Return from
  // being turned into a newline.
  raw();
  noecho();
  nonl();

  caps_.cup = Str("cup");
  caps_.home = Str("home");
  caps_.cuf = Str("cuf");
  caps_.cub = Str("cub");
  caps_.cub1 = Str("cub1");
  caps_.hpa = Str("hpa");
  caps_.ech = Str("ech");
  caps_.el = Str("el");
  caps_.clear = Str("clear");
  caps_.sgr0 = Str("sgr0");
  caps_.bold = Str("bold");
  caps_.setaf = Str("setaf");
  caps_.setab = Str("setab");
  caps_.civis = Str("civis");
  caps_.cnorm = Str("cnorm");
  caps_.smacs = Str("smacs");
  caps_.rmacs = Str("rmacs");
  // MoveString falls back on cup when no shorter move fits, so there is no going on without it.
  // The clean-up is done by hand: active_ is still false, and a throwing constructor does not run
  // the destructor.
  if (caps_.cup.empty()) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    fclose(out);
    fclose(in);
    throw std::runtime_error("the terminal cannot place the cursor (is TERM right?)");
  }
  caps_.bce = tigetflag("bce") > 0;
  caps_.am = tigetflag("am") > 0;
  caps_.xenl = tigetflag("xenl") > 0;
  const int colors = tigetnum("colors");
  // The palette is rounded down to 16, 8 or none: 256 colours give 16, and a missing count, which
  // is negative, gives 0. Without both setaf and setab no colour is used.
  caps_.colors = caps_.setaf.empty() || caps_.setab.empty() ? 0 : colors >= 16 ? 16 : colors >= 8 ? 8 : 0;
  caps_.combined_sgr = caps_.colors > 0 && !caps_.sgr0.empty();
  // Joining needs plain parameters for the foreground and background of each colour in use; one
  // string of another form sends SetAttrs back to separate capabilities.
  for (int i = 0; i < caps_.colors && caps_.combined_sgr; ++i) {
    auto f = SgrParams(Tp(caps_.setaf, i)), b = SgrParams(Tp(caps_.setab, i));
    if (!f || !b) {
      caps_.combined_sgr = false;
    } else {
      caps_.fg_param[i] = *f;
      caps_.bg_param[i] = *b;
    }
  }
  // With eight colours the bright foregrounds are made with bold, so its parameter must be
  // joinable as well.
  if (caps_.colors == 8) {
    auto b = SgrParams(caps_.bold);
    if (b) caps_.bold_param = *b;
    else caps_.combined_sgr = false;
  }

  // The line-drawing characters this terminal has, for locales without Unicode.
  char acs[128] = {};
  // acsc is a list of pairs, a standard key followed by this terminal's character for it; the loop
  // bound drops an odd character at the end.
  const std::string acsc = Str("acsc");
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
    if (static_cast<unsigned char>(acsc[i]) < 128) acs[static_cast<unsigned char>(acsc[i])] = acsc[i + 1];
  // The glyph for a code is settled once: Unicode where the locale has it, else the terminal's own
  // line-drawing character, else an ASCII one. glyph_acs_ marks those that need the alternate
  // character set switched on first.
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<std::uint8_t>(c);
    glyph_[c].clear();
    if (utf8_) {
      cp437::AppendUtf8(glyph_[c], cp437::ToUnicode(code));
    } else if (char k = cp437::AcsKey(code); k && acs[static_cast<unsigned char>(k)] && !caps_.smacs.empty()) {
      glyph_[c] = std::string(1, acs[static_cast<unsigned char>(k)]);
      glyph_acs_[c] = true;
    } else {
      glyph_[c] = std::string(1, cp437::AsciiStandIn(code));
    }
  }

  refresh();  // enters the alternate screen and clears it
  curs_set(0);
  cursor_visible_ = false;
  caps_.exit_sequence = std::string(kMouseOff) + caps_.sgr0 + caps_.cnorm + Str("rmcup");
  Put(kMouseOn);
  Flush();
  if (handle_signals_) {
    // Handed over before the handlers are installed, so it is in place by the first signal they
    // take.
    SetTerminalExitSequence(caps_.exit_sequence);
    InstallSignalHandlers();
  }
  // Set only once nothing above can throw any more; until then Shutdown would return without doing
  // anything.
  active_ = true;
  UpdateSize();
  InvalidateScreen();
}

// A second call returns at once, so the destructor may follow an explicit call. Our own output is
// flushed before endwin leaves the screen, and delscreen comes before the streams it uses are
// closed.
void CursesDisplay::Shutdown() {
  if (!active_) return;
  active_ = false;
  ResetAttrs();
  ShowCursor(true);
  Put(kMouseOff);
  Flush();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  fclose(static_cast<FILE*>(out_file_));
  fclose(static_cast<FILE*>(in_file_));
  out_file_ = in_file_ = nullptr;
  if (handle_signals_) SetTerminalExitSequence({});
}

void CursesDisplay::Present(const Grid& grid, std::optional<CursorPos> cursor) {
  if (!active_) return;
  // Done before the new grid is taken, so Render works with the current terminal size.
  HandleTerminalSignals();
  desired_ = grid;
  for (int r = 0; r < desired_.rows(); ++r) {
    for (int c = 0; c < desired_.cols(); ++c) {
      Cell& cell = desired_.at(r, c);
      // Colours above 15 would index past Render's count table, and a foreground of 0xFF would
      // look like an unknown cell to Equivalent.
      cell.fg &= 15;
      cell.bg &= 15;
    }
  }
  desired_cursor_ = cursor;
  // The comparison reads shown_ and desired_ at the same positions, so the two must have the same
  // size.
  if (desired_.size() != shown_.size()) InvalidateScreen();
  Render();
}

void CursesDisplay::Bell() {
  if (!active_) return;
  // beep() writes through ncurses, not out_, so pending output goes first to keep the order.
  Flush();
  beep();
}

// ---- Output ----------------------------------------------------------------------------------

void CursesDisplay::InvalidateScreen() {
  // Marking the cells unknown makes them all differ from the wanted ones, and the flag makes the
  // next Render clear the screen first.
  needs_clear_ = true;
  shown_.Resize(desired_.rows(), desired_.cols(), kUnknownCell);
}

void CursesDisplay::Render() {
  if (TooSmall()) {
    // The notice is drawn again only when the size has changed, so repeated Present calls on a
    // small terminal send nothing new.
    if (!notice_ || notice_size_ != term_size_) DrawNotice();
    Flush();
    return;
  }
  if (notice_) {
    notice_ = false;
    InvalidateScreen();
  }
  // The grid and the terminal may differ in size; only their common part is drawn.
  const int rows = std::min(desired_.rows(), term_size_.rows);
  const int cols = std::min(desired_.cols(), term_size_.cols);
  const bool full = needs_clear_;
  if (needs_clear_) {
    ResetAttrs();
    // With bce the clear can paint the commonest background, so most blanks cost nothing.
    Cell fill = kUnknownCell;
    // The fill is used only if the grid covers the whole terminal; otherwise the colour would show
    // outside it.
    if (caps_.bce && caps_.colors && desired_.rows() >= term_size_.rows && desired_.cols() >= term_size_.cols) {
      int count[16] = {};
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
          if (IsBlank(desired_.at(r, c).ch)) ++count[desired_.at(r, c).bg];
      // If 1500 blanks have background 1 and 200 have background 0, the clear paints 1. The 1500
      // then match shown_ and are skipped.
      const int bg = static_cast<int>(std::max_element(std::begin(count), std::end(count)) - std::begin(count));
      if (count[bg] > 0) {
        fill = Cell{' ', 7, static_cast<std::uint8_t>(bg)};
        // The background has to be in force before the clear is sent, since the clear paints with
        // it.
        SetAttrs(fill, false);
      }
    }
    Put(caps_.clear);
    cur_row_ = cur_col_ = 0;
    needs_clear_ = false;
    // Where no fill was chosen the cells stay unknown, so blanks are sent too.
    shown_.Resize(desired_.rows(), desired_.cols(), fill);
  }
  if (full) {
    RenderCells(rows, cols, CellOrder::kReading);
  } else {
    // An update touches a few runs; try the orders that may save cursor moves and colour
    // changes, and send the shortest.
    const RenderState start = SaveState();
    // Each trial really appends to out_ and updates shown_. Both are put back before the next,
    // while bytes queued earlier, below base, stay.
    const std::size_t base = out_.size();
    CellOrder best = CellOrder::kReading;
    std::size_t best_len = SIZE_MAX;
    for (CellOrder order : {CellOrder::kReading, CellOrder::kRowsUp, CellOrder::kRunsBackward, CellOrder::kBothBackward}) {
      RestoreState(start);
      out_.resize(base);
      RenderCells(rows, cols, order);
      // On a tie the order tried first wins, so plain reading order is preferred.
      if (out_.size() < best_len) {
        best_len = out_.size();
        best = order;
      }
    }
    // The winner is rendered again from the same start, which yields the same bytes and leaves the
    // tracked state matching them.
    RestoreState(start);
    out_.resize(base);
    RenderCells(rows, cols, best);
  }
  if (desired_cursor_ && desired_cursor_->row >= 0 && desired_cursor_->col >= 0 && desired_cursor_->row < rows &&
      desired_cursor_->col < cols) {
    // Comes after the cells, because drawing them moves the cursor.
    Move(desired_cursor_->row, desired_cursor_->col);
    ShowCursor(true);
  } else {
    ShowCursor(false);
  }
  Flush();
}

CursesDisplay::RenderState CursesDisplay::SaveState() const {
  // Holds what RenderCells changes besides out_. A field that drawing newly comes to modify must
  // be added here and in RestoreState, or the trials in Render would affect one another.
  return RenderState{shown_, cur_row_, cur_col_, cur_fg_, cur_bg_, cur_bold_, attrs_known_, in_acs_};
}

void CursesDisplay::RestoreState(const RenderState& s) {
  shown_ = s.shown;
  cur_row_ = s.row;
  cur_col_ = s.col;
  cur_fg_ = s.fg;
  cur_bg_ = s.bg;
  cur_bold_ = s.bold;
  attrs_known_ = s.attrs_known;
  in_acs_ = s.in_acs;
}

void CursesDisplay::RenderCells(int rows, int cols, CellOrder order) {
  // Looked up afresh at each step, since drawing and erasing update shown_ as they go.
  auto same = [&](int r, int c) { return Equivalent(shown_.at(r, c), desired_.at(r, c)); };
  auto next_changed = [&](int r, int c) {
    while (c < cols && same(r, c)) ++c;
    return c;
  };
  const bool rows_up = order == CellOrder::kRowsUp || order == CellOrder::kBothBackward;
  const bool runs_back = order == CellOrder::kRunsBackward || order == CellOrder::kBothBackward;
  for (int k = 0; k < rows; ++k) {
    const int r = rows_up ? rows - 1 - k : k;
    if (runs_back) {
      // The row's changed runs, drawn from the rightmost, each from its left end.
      std::vector<std::pair<int, int>> runs;
      // Changes in columns 3 to 5 and 40 give the runs {3, 6} and {40, 41}; the one at 40 is then
      // drawn first.
      for (int c = next_changed(r, 0); c < cols; c = next_changed(r, c)) {
        int end = c;
        while (end < cols && !same(r, end)) ++end;
        runs.emplace_back(c, end);
        c = end;
      }
      for (auto it = runs.rbegin(); it != runs.rend(); ++it)
        for (int c = it->first; c < it->second;) {
          // An erase may reach past the end of the run, but only over cells that want the same
          // blank.
          if (std::size_t n = EraseRun(r, c)) c += static_cast<int>(n);
          else DrawCell(r, c++);
        }
      continue;
    }
    int c = next_changed(r, 0);
    while (c < cols) {
      while (c < cols && !same(r, c)) {
        if (std::size_t n = EraseRun(r, c)) {
          c += static_cast<int>(n);
        } else {
          // The column advances even when DrawCell declines the last corner of the screen, so the
          // loop still ends.
          DrawCell(r, c++);
        }
      }
      const int next = next_changed(r, c);
      if (next >= cols) break;
      // A short gap of unchanged cells can cost less to rewrite than to jump over.
      if (cur_row_ == r && cur_col_ == c && GapCheaper(r, c, next)) {
        for (int k2 = c; k2 < next; ++k2) DrawCell(r, k2);
      }
      c = next;
    }
  }
}

void CursesDisplay::DrawNotice() {
  ResetAttrs();
  ShowCursor(false);
  Put(caps_.clear);
  cur_row_ = cur_col_ = 0;
  const std::string now = "(now " + std::to_string(term_size_.cols) + " x " + std::to_string(term_size_.rows) + ")";
  const std::string wanted = std::to_string(kMinSize.cols) + " x " + std::to_string(kMinSize.rows);
  std::vector<std::string> lines;
  if (term_size_.cols > 48) {
    lines = {"Please enlarge the terminal to at least " + wanted, now};
  } else {
    lines = {"Please enlarge the terminal", "to at least " + wanted, now};
  }
  const int rows = term_size_.rows, cols = term_size_.cols;
  // Two lines on ten rows start at row 4; on a very short terminal the loop stops at the last row.
  const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
    // Never the last column, so no terminal wraps or scrolls.
    std::string text = lines[i].substr(0, static_cast<std::size_t>(std::max(0, cols - 1)));
    if (text.empty()) continue;
    const int col = (cols - 1 - static_cast<int>(text.size())) / 2;
    Move(top + static_cast<int>(i), col);
    Put(text);
    cur_col_ += static_cast<int>(text.size());
  }
  notice_ = true;
  notice_size_ = term_size_;
  // The notice has replaced the grid on screen, so shown_ no longer describes it.
  InvalidateScreen();
}

void CursesDisplay::DrawCell(int r, int c) {
  const Cell& cell = desired_.at(r, c);
  // Without xenl, writing the last cell of the screen scrolls it.
  if (r == term_size_.rows - 1 && c == term_size_.cols - 1 && caps_.am && !caps_.xenl) return;
  Move(r, c);
  const bool blank = IsBlank(cell.ch);
  // A blank shows no foreground, so the current one is left alone and no colour change is sent for
  // it.
  SetAttrs(cell, !blank);
  if (!blank) SetAcs(glyph_acs_[cell.ch]);
  Put(glyph_[cell.ch]);
  shown_.at(r, c) = cell;
  // After the last column the cursor waits to wrap; where it is then depends on the terminal.
  if (++cur_col_ >= term_size_.cols) cur_row_ = cur_col_ = -1;
}

bool CursesDisplay::GapCheaper(int r, int from, int to) {
  // Rewriting pays only while no attribute or character set change is needed, so any mismatch here
  // or below means a jump.
  if (!attrs_known_) return false;
  std::size_t cost = 0;
  for (int k = from; k < to; ++k) {
    const Cell& cell = desired_.at(r, k);
    const bool blank = IsBlank(cell.ch);
    const int n = caps_.colors;
    if (n) {
      const int bg = kAnsi[cell.bg & 7] + (n == 16 ? (cell.bg & 8) : 0);
      if (bg != cur_bg_) return false;
      if (!blank) {
        const int fg = kAnsi[cell.fg & 7] + (n == 16 ? (cell.fg & 8) : 0);
        if (fg != cur_fg_ || (n == 8 && ((cell.fg & 8) != 0) != cur_bold_)) return false;
      }
    }
    if (!blank && glyph_acs_[cell.ch] != in_acs_) return false;
    cost += glyph_[cell.ch].size();
  }
  // The glyph bytes must be strictly fewer than those of the shortest move; a tie goes to the
  // jump.
  return cost < MoveString(r, to).size();
}

std::size_t CursesDisplay::EraseRun(int r, int c) {
  // Erasing fills with the current background only where the terminal has bce.
  if (!caps_.bce || !attrs_known_ || caps_.colors == 0) return 0;
  // Returns how many cells were erased, or 0 to tell the caller to draw this one itself.
  const Cell first = desired_.at(r, c);
  if (!IsBlank(first.ch)) return 0;
  const int cols = std::min(desired_.cols(), term_size_.cols);
  // k runs to the end of the blanks sharing one background, while last_changed remembers the last
  // that really differs, so ech does not erase further than needed.
  int k = c, last_changed = c;
  while (k < cols && IsBlank(desired_.at(r, k).ch) && desired_.at(r, k).bg == first.bg) {
    if (!Equivalent(shown_.at(r, k), desired_.at(r, k))) last_changed = k;
    ++k;
  }
  std::size_t n = 0;
  std::string erase;
  if (k == term_size_.cols && desired_.cols() >= term_size_.cols && !caps_.el.empty() && k - c > 3) {
    n = static_cast<std::size_t>(k - c);  // to the end of the line
    erase = caps_.el;
  } else if (last_changed - c + 1 >= kMinEraseRun && !caps_.ech.empty()) {
    // From column 10 with the last change at 30, 21 cells are erased. With the last change at 15
    // the six blanks are fewer than kMinEraseRun and are drawn instead.
    n = static_cast<std::size_t>(last_changed - c + 1);
    erase = Tp(caps_.ech, static_cast<int>(n));
  } else {
    return 0;
  }
  Move(r, c);
  SetAttrs(first, false);
  Put(erase);
  // Recording the erased cells as shown keeps later comparisons from sending them again.
  for (std::size_t i = 0; i < n; ++i) shown_.at(r, c + static_cast<int>(i)) = desired_.at(r, c + static_cast<int>(i));
  return n;  // the cursor stays at c
}

void CursesDisplay::ResetAttrs() {
  SetAcs(false);
  Put(caps_.sgr0);
  // -1 stands for the terminal's default colours. It equals no colour number, so the next colour
  // that matters is sent.
  cur_fg_ = cur_bg_ = -1;
  cur_bold_ = false;
  attrs_known_ = true;
}

void CursesDisplay::SetAttrs(const Cell& cell, bool fg_matters) {
  const int n = caps_.colors;
  if (!attrs_known_) ResetAttrs();
  if (n == 0) return;
  const int bg = kAnsi[cell.bg & 7] + (n == 16 ? (cell.bg & 8) : 0);
  // DOS colour 9, bright blue, becomes 4 + 8 = 12 with sixteen colours, and 4 with bold with
  // eight. The bright bit of a background is dropped with eight.
  int fg = kAnsi[cell.fg & 7] + (n == 16 ? (cell.fg & 8) : 0);
  bool bold = n == 8 && (cell.fg & 8);  // with eight colours only bold can brighten
  if (!fg_matters) {
    // Keeping the current values makes the comparisons below find no foreground change, so a
    // foreground of -1 is never expanded.
    fg = cur_fg_;
    bold = cur_bold_;
  }
  if (fg == cur_fg_ && bg == cur_bg_ && bold == cur_bold_) return;
  if (caps_.combined_sgr) {
    std::string p;
    auto add = [&p](const std::string& s) {
      if (!p.empty()) p.push_back(';');
      p += s;
    };
    // Parameter 22 ends bold without touching the colours. Turning bold on with blue text over an
    // unchanged background typically gives "\x1b[1;34m".
    if (bold != cur_bold_) add(bold ? caps_.bold_param : "22");
    if (fg != cur_fg_) add(caps_.fg_param[fg]);
    if (bg != cur_bg_) add(caps_.bg_param[bg]);
    Put("\x1b[" + p + "m");
  } else {
    // Here bold is ended by a full reset, which also forgets both colours; they then differ from
    // cur_fg_ and cur_bg_ and are sent again. The reset must therefore come first.
    if (cur_bold_ && !bold) ResetAttrs();
    if (bold && !cur_bold_) Put(caps_.bold);
    if (fg != cur_fg_) Put(Tp(caps_.setaf, fg));
    if (bg != cur_bg_) Put(Tp(caps_.setab, bg));
  }
  cur_fg_ = fg;
  cur_bg_ = bg;
  cur_bold_ = bold;
}

void CursesDisplay::SetAcs(bool on) {
  if (on == in_acs_) return;
  Put(on ? caps_.smacs : caps_.rmacs);
  in_acs_ = on;
}

std::string CursesDisplay::MoveString(int r, int c) const {
  // Absolute positioning is the starting point and a candidate must be strictly shorter. From
  // column 10 to 12 on row 5, "\x1b[6;13H" takes seven bytes and "\x1b[2C" four.
  std::string best = Tp(caps_.cup, r, c);
  auto consider = [&best](std::string s) {
    if (!s.empty() && (best.empty() || s.size() < best.size())) best = std::move(s);
  };
  if (r == 0 && c == 0) consider(caps_.home);
  // Relative moves need a known position; -1 after the last column or a resume rules them out.
  if (r == cur_row_ && cur_col_ >= 0) {
    if (c > cur_col_) consider(Tp(caps_.cuf, c - cur_col_));
    if (c < cur_col_) consider(c == cur_col_ - 1 && !caps_.cub1.empty() ? caps_.cub1 : Tp(caps_.cub, cur_col_ - c));
    if (c == 0) consider("\r");
    consider(Tp(caps_.hpa, c));
  }
  // CR LF reaches the next line whether or not the tty adds a CR of its own; never on the last line,
  // where it would scroll.
  if (c == 0 && cur_row_ >= 0 && cur_col_ >= 0 && r == cur_row_ + 1) consider("\r\n");
  return best;
}

void CursesDisplay::Move(int r, int c) {
  if (r == cur_row_ && c == cur_col_) return;
  Put(MoveString(r, c));
  cur_row_ = r;
  cur_col_ = c;
}

void CursesDisplay::ShowCursor(bool on) {
  if (on == cursor_visible_) return;
  Put(on ? caps_.cnorm : caps_.civis);
  cursor_visible_ = on;
}

void CursesDisplay::Put(const char* s) { out_ += s; }

void CursesDisplay::Flush() {
  std::size_t done = 0;
  // write may take part of the data, so the loop goes on from where it stopped.
  while (done < out_.size() && !output_dead_) {
    const ssize_t w = write(out_fd_, out_.data() + done, out_.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      bytes_written_ += static_cast<std::uint64_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      // A non-blocking descriptor can be full; waiting up to 100 ms for room avoids spinning, and
      // the loop then tries again.
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      output_dead_ = true;  // the terminal is gone; input will say so
    }
  }
  // Emptied even when the output is dead, so the buffer cannot grow with later updates.
  out_.clear();
}

// ---- Input and terminal events -----------------------------------------------------------------

InputEvent CursesDisplay::Wait(std::optional<std::chrono::milliseconds> timeout) {
  if (!active_) return InputEvent::Of(InputEvent::Type::kEnd);
  std::optional<Clock::time_point> deadline;
  // Fixed once, so rounds of the loop that yield no event do not prolong the caller's wait.
  if (timeout) deadline = Clock::now() + *timeout;
  for (;;) {
    HandleTerminalSignals();
    if (int sig = PendingSignal()) {
      InputEvent e = InputEvent::Of(InputEvent::Type::kInterrupt);
      e.signal = sig;
      return e;
    }
    if (resize_pending_) {
      resize_pending_ = false;
      return InputEvent::Of(InputEvent::Type::kResize);
    }
    if (!queue_.empty()) {
      InputEvent e = queue_.front();
      queue_.pop_front();
      return e;
    }
    TakeDecoded(feed_time_);  // complete events only; nothing times out here
    // Decoding can raise a signal instead of queueing a key, so go round again to report either
    // one.
    if (!queue_.empty() || PendingSignal()) continue;
    // The end is told only after the events already read have been handed out.
    if (input_ended_) return InputEvent::Of(InputEvent::Type::kEnd);

    Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> until = deadline;
    if (auto d = decoder_.Deadline()) {
      // An unfinished sequence, such as a lone Esc, is settled at the later of the decoder's
      // deadline and a full timeout after the last actual read.
      const Clock::time_point resolve = std::max(*d, read_time_ + InputDecoder::kEscTimeout);
      until = until ? std::min(*until, resolve) : resolve;
    }
    int ms = -1;
    if (until) {
      const auto left = *until - now;
      // Rounded up: with 0.4 ms left, 0 would make poll return at once and the loop spin until the
      // deadline.
      ms = left <= Clock::duration::zero()
               ? 0
               : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    const int rc = poll(fds, fds[1].fd >= 0 ? 2 : 1, ms);
    if (rc < 0 && errno != EINTR) input_ended_ = true;
    // An interrupted poll goes back to the top, where the signal is handled.
    if (rc < 0) continue;
    now = Clock::now();
    if (fds[0].revents & POLLNVAL) {
      input_ended_ = true;
    } else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // A hang-up is read as well, so remaining bytes are taken before read reports the end.
      ReadInput(now);
      continue;
    }
    // Nothing waiting on the tty: only now may a pending sequence time out, and only once the
    // last read is old enough, since its bytes may have sat in the tty buffer for a while.
    quiet_since_read_ = true;
    if (decoder_.Deadline() && now >= read_time_ + InputDecoder::kEscTimeout) TakeDecoded(now);
    if (queue_.empty() && deadline && now >= *deadline) return InputEvent::Of(InputEvent::Type::kNone);
  }
}

void CursesDisplay::ReadInput(Clock::time_point now) {
  std::uint8_t buf[4096];
  const ssize_t n = read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    // Bytes read without a quiet moment since the last read may have been waiting all along:
    // they count as arriving with the previous ones, so a paste split between reads is not
    // cut apart by the Esc timeout.
    const Clock::time_point arrived = quiet_since_read_ ? now : feed_time_;
    decoder_.Feed(buf, static_cast<std::size_t>(n), arrived);
    // feed_time_ is the time the decoder is told, read_time_ the real one. Reads at 0 and 80 ms
    // without a quiet moment between them leave them at 0 and 80.
    feed_time_ = arrived;
    read_time_ = now;
    quiet_since_read_ = false;
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    input_ended_ = true;  // end of file, or EIO once the terminal has hung up
  }
}

void CursesDisplay::TakeDecoded(InputDecoder::TimePoint now) {
  for (const InputEvent& e : decoder_.Take(now)) {
    // Raw mode hands us the tty's interrupt and suspend characters as keys; keep their meaning.
    auto is = [&e](int ch) {
      // Ctrl+C is character 3 and arrives as code 0x43, the letter C, with Ctrl as its only
      // modifier.
      return ch > 0 && ch < 0x20 && e.type == InputEvent::Type::kKey && e.shift == shift::kCtrl && e.code == ch + 0x40;
    };
    if (is(intr_char_)) {
      // raise returns after a handler has run, so Wait can see the signal on its next check.
      std::raise(SIGINT);
    } else if (is(susp_char_)) {
      std::raise(SIGTSTP);
    } else {
      queue_.push_back(e);
    }
  }
}

void CursesDisplay::HandleTerminalSignals() {
  if (!handle_signals_) return;
  DrainSignalWake();  // first, so a signal landing after it leaves the pipe readable
  if (TakeStopRequest()) Suspend();
  if (TakeContinued()) Resume();
  if (TakeResized()) {
    const Size before = term_size_;
    UpdateSize();
    if (term_size_ != before) {
      // The old grid is redrawn at once, clipped to the new size, and Wait then reports the resize
      // so that a fitting one can be presented.
      InvalidateScreen();
      resize_pending_ = true;
      Render();
    }
  }
}

void CursesDisplay::UpdateSize() {
  winsize ws{};
  int rows = LINES, cols = COLS;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  // Keeps ncurses' own idea of the size in step; LINES and COLS are also the fallback when the tty
  // gives no size.
  if (rows != LINES || cols != COLS) resizeterm(rows, cols);
  term_size_ = Size{rows, cols};
}

void CursesDisplay::Suspend() {
  ResetAttrs();
  ShowCursor(true);
  Put(kMouseOff);
  Flush();
  endwin();
  StopSelf();
  // Takes the continue mark this stop leaves, or HandleTerminalSignals would resume a second time.
  TakeContinued();
  Resume();
}

void CursesDisplay::Resume() {
  if (isendwin()) {
    refresh();  // back to program mode and the alternate screen
  } else {
    reset_prog_mode();  // stopped from outside: the shell may have reset the tty
  }
  curs_set(0);
  cursor_visible_ = false;
  // Whatever ran meanwhile may have changed colours and cursor, so nothing remembered about them
  // can be relied on.
  attrs_known_ = false;
  in_acs_ = false;
  cur_row_ = cur_col_ = -1;
  Put(kMouseOn);
  const Size before = term_size_;
  UpdateSize();
  // The size has been updated here, so a resize signal handled afterwards would find no
  // difference; the event has to be requested now.
  if (term_size_ != before) resize_pending_ = true;
  InvalidateScreen();
  Render();
}

}  // namespace hs
