#include "platform/terminal/terminal_output.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/system/errors.h"
#include "platform/system/signals.h"

namespace hs {
namespace {

// Mouse reports, and Meta as an ESC prefix (xterm's metaSendsEscape): a stock xterm otherwise
// sends Alt+C as an 8-bit character. The Meta setting is saved and put back on the way out;
// where the terminal cannot restore it, off is xterm's default.
constexpr char kInputModesOn[] = "\x1b[?1000h\x1b[?1006h\x1b[?1036s\x1b[?1036h";
constexpr char kInputModesOff[] = "\x1b[?1006l\x1b[?1000l\x1b[?1036l\x1b[?1036r";

std::string Str(const char* name) {
  char* s = tigetstr(name);
  if (s == reinterpret_cast<char*>(-1)) return {};
  return StripPadding(s);
}

}  // namespace

TerminalOutput::TerminalOutput(const Options& options) : sys_(*options.sys), out_fd_(options.out_fd) {
  const char* loc = std::setlocale(LC_CTYPE, nullptr);
  if (!loc || std::strcmp(loc, "C") == 0 || std::strcmp(loc, "POSIX") == 0) std::setlocale(LC_ALL, "");
  utf8_ = options.utf8 ? *options.utf8 : std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  // The tty as it was before ncurses, for a start given up before the screen changes.
  termios before{};
  const bool have_before = options.before_screen && sys_.GetTerminalMode(out_fd_, &before) == 0;
  int in_dup = sys_.Dup(options.in_fd), out_dup = sys_.Dup(out_fd_);
  FILE* in = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
  FILE* out = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
  if (in && out) screen_ = newterm(options.term, out, in);
  if (!screen_) {
    // Out of descriptors (ulimit -n) the terminal description cannot even be read: say that,
    // not that TERM is wrong. A probe for one more descriptor tells, whatever errno was left.
    int spare = -EBADF;
    if (in_dup < 0 || out_dup < 0) {
      spare = in_dup < 0 ? in_dup : out_dup;
    } else {
      spare = sys_.Dup(out_dup);
      if (spare >= 0) sys_.Close(spare);
    }
    for (auto [file, fd] : {std::pair{in, in_dup}, std::pair{out, out_dup}}) {
      if (file) {
        fclose(file);
      } else if (fd >= 0) {
        sys_.Close(fd);
      }
    }
    if (spare == -EMFILE || spare == -ENFILE)
      throw std::runtime_error(std::string("cannot set up the terminal: ") + kDescriptorLimitText);
    throw std::runtime_error("cannot set up the terminal (is TERM right?)");
  }
  in_file_ = in;
  out_file_ = out;
  set_term(screen_);
  raw();
  noecho();
  nonl();

  ReadCaps(options);
  auto abandon = [&](bool ended) {
    if (ended) {
      endwin();
    } else {
      // Nothing reaches the screen: ncurses holds the full-screen sequences from newterm on and
      // would write them on its way out, so its descriptor is pointed at /dev/null first.
      if (have_before) sys_.SetTerminalMode(out_fd_, TCSADRAIN, &before);
      const int null_fd = sys_.Open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
      if (null_fd >= 0) {
        sys_.Dup2(null_fd, fileno(out));
        sys_.Close(null_fd);
      }
    }
    delscreen(screen_);
    screen_ = nullptr;
    fclose(out);
    fclose(in);
  };
  if (caps_.cup.empty()) {
    abandon(true);
    throw std::runtime_error("the terminal cannot place the cursor (is TERM right?)");
  }
  if (options.before_screen) {
    try {
      options.before_screen();
    } catch (...) {
      abandon(false);
      throw;
    }
  }

  refresh();  // enters the alternate screen and clears it
  curs_set(0);
  shown_.cursor_visible = false;
  exit_sequence_ = std::string(kInputModesOff) + caps_.sgr0 + caps_.cnorm + Str("rmcup");
  enacs_ = Str("enacs");  // some terminals (vt100) need the line-drawing set designated first
  Put(enacs_);
  Put(kInputModesOn);
  Flush();
  active_ = true;
  UpdateSize();
  InvalidateScreen();
  painted_ = true;  // nothing presented yet, so nothing owed
}

TerminalOutput::~TerminalOutput() { Shutdown(); }

void TerminalOutput::ReadCaps(const Options& options) {
  auto env = [&options](const char* name) { return options.getenv ? options.getenv(name) : std::getenv(name); };
  TerminalCaps& c = caps_;
  c.cup = Str("cup");
  c.home = Str("home");
  c.cuf = Str("cuf");
  c.cub = Str("cub");
  c.cub1 = Str("cub1");
  c.hpa = Str("hpa");
  c.ech = Str("ech");
  c.el = Str("el");
  c.clear = Str("clear");
  c.ich = Str("ich");
  c.ich1 = Str("ich1");
  c.rep = RepeatAfterGlyph(Str("rep"));
  c.sgr0 = Str("sgr0");
  c.bold = Str("bold");
  c.dim = Str("dim");
  c.rev = Str("rev");
  c.smul = Str("smul");
  c.setaf = Str("setaf");
  c.setab = Str("setab");
  c.civis = Str("civis");
  c.cnorm = Str("cnorm");
  c.smacs = Str("smacs");
  c.rmacs = Str("rmacs");
  c.bce = tigetflag("bce") > 0;
  c.am = tigetflag("am") > 0;
  c.xenl = tigetflag("xenl") > 0;
  const int colors = tigetnum("colors");
  const char* no_color = env("NO_COLOR");
  const bool colour_wanted = !(no_color && *no_color);
  c.colors = !colour_wanted || c.setaf.empty() || c.setab.empty() ? 0 : colors >= 16 ? 16 : colors >= 8 ? 8 : 0;
  c.palette = ChoosePalette(colors, tigetflag("RGB") > 0, env("COLORTERM"), env("HDSWEEP_PALETTE"));
  DeriveSgr(c);
  const int u8 = tigetnum("U8");
  const bool line_drawing =
      Utf8LineDrawing(env("NCURSES_NO_UTF8_ACS"), u8 >= 0 ? std::optional<int>(u8) : std::nullopt, termname());
  SetGlyphs(c, Str("acsc"), utf8_, line_drawing);
}

void TerminalOutput::Shutdown() {
  if (!active_) return;
  active_ = false;
  // The way out must not stop on the terminal: a program ended while stopped in the background
  // (kill %1 after Ctrl+Z) would otherwise stop again at its first tty call and never end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sys_.SignalAction(SIGTTOU, &ignore, nullptr);
  Put(RenderRelease(caps_, shown_));
  Put(kInputModesOff);
  Flush();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  fclose(static_cast<FILE*>(out_file_));
  fclose(static_cast<FILE*>(in_file_));
  out_file_ = in_file_ = nullptr;
}

void TerminalOutput::Present(const Grid& grid, std::optional<CursorPos> cursor) {
  if (!active_) return;
  desired_.Update(grid);
  desired_cursor_ = cursor;
  painted_ = false;
  Render();
}

void TerminalOutput::Bell() {
  if (!active_) return;
  Flush();
  beep();
}

void TerminalOutput::InvalidateScreen() {
  shown_.Forget(size_);
  painted_ = false;
}

void TerminalOutput::Render(bool force) {
  if (TooSmall()) {
    if (!notice_ || notice_size_ != size_) {
      const std::string now = "(now " + std::to_string(size_.cols) + " x " + std::to_string(size_.rows) + ")";
      const std::string wanted = std::to_string(kMinScreen.cols) + " x " + std::to_string(kMinScreen.rows);
      std::vector<std::string> lines;
      if (size_.cols > 48) {
        lines = {"Please enlarge the terminal to at least " + wanted, now};
      } else {
        lines = {"Please enlarge the terminal", "to at least " + wanted, now};
      }
      Put(RenderNotice(caps_, shown_, lines));
      notice_ = true;
      notice_size_ = size_;
    }
    painted_ = true;
    Flush();
    return;
  }
  // After a resize the program has a grid of the new size to come: painting the old one at the
  // new size first would send the screen twice.
  if (!force && resize_pending_ && desired_.size() != size_) return;
  if (notice_) {
    notice_ = false;
    InvalidateScreen();
  }
  MonoStyles mono{};
  if (caps_.colors == 0 && mono_styles_) mono = mono_styles_();
  Put(hs::Render(caps_, shown_, desired_, desired_cursor_, &mono));
  desired_.ClearDamage();
  painted_ = true;
  Flush();
}

void TerminalOutput::Flush() {
  std::size_t done = 0;
  while (done < out_.size() && !output_dead_) {
    const long w = sys_.Write(out_fd_, out_.data() + done, out_.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      bytes_written_ += static_cast<std::uint64_t>(w);
    } else if (w == -EAGAIN) {
      sys_.PollOne(out_fd_, POLLOUT, 100);
    } else {
      output_dead_ = true;  // the terminal is gone; input will say so
    }
  }
  out_.clear();
}

bool TerminalOutput::UpdateSize() {
  winsize ws{};
  int rows = LINES, cols = COLS;
  if (sys_.Ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (rows != LINES || cols != COLS) resizeterm(rows, cols);
  const Size before = size_;
  size_ = Size{rows, cols};
  if (size_ == before) return false;
  InvalidateScreen();
  return true;
}

void TerminalOutput::Suspend() {
  Put(RenderRelease(caps_, shown_));
  Put(kInputModesOff);
  Flush();
  endwin();
  StopSelf();
  TakeContinued();
  Resume();
}

void TerminalOutput::Resume() {
  // Continued only to end (a SIGTERM came while stopped): the shell may own the terminal now,
  // so leave it alone; the way out restores what is needed.
  if (PendingSignal()) return;
  if (isendwin()) {
    refresh();  // back to program mode and the alternate screen
  } else {
    reset_prog_mode();  // stopped from outside: the shell may have reset the tty
  }
  curs_set(0);
  shown_.cursor_visible = false;
  shown_.pen_known = false;
  shown_.in_acs = false;
  Put(enacs_);
  Put(kInputModesOn);
  if (UpdateSize()) resize_pending_ = true;
  InvalidateScreen();
  Render();
}

}  // namespace hs
