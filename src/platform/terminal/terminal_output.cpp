#include "platform/terminal/terminal_output.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/system/errors.h"
#include "platform/system/signals.h"
#include "platform/terminal/terminal_mode.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/render_pass.h"
#include "platform/terminal/terminfo_params.h"

namespace hs {
namespace {

// Mouse reports, and Meta as an ESC prefix (xterm's metaSendsEscape): a stock xterm otherwise
// sends Alt+C as an 8-bit character. The Meta setting is saved and put back on the way out;
// where the terminal cannot restore it, off is xterm's default.
constexpr char kInputModesOn[] = "\x1b[?1000h\x1b[?1006h\x1b[?1036s\x1b[?1036h";
constexpr char kInputModesOff[] = "\x1b[?1006l\x1b[?1000l\x1b[?1036l\x1b[?1036r";

std::string Str(const Terminfo& ti, const char* name) { return StripPadding(std::string(ti.Str(name)).c_str()); }

// A positive whole number from the environment, or 0.
int EnvSize(const char* v) {
  if (!v || !*v) return 0;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : 0;
}

}  // namespace

TerminalOutput::TerminalOutput(const Options& options) : sys_(*options.sys), out_fd_(options.out_fd) {
  const char* loc = std::setlocale(LC_CTYPE, nullptr);
  if (!loc || std::strcmp(loc, "C") == 0 || std::strcmp(loc, "POSIX") == 0) std::setlocale(LC_ALL, "");
  utf8_ = options.utf8 ? *options.utf8 : std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  auto env = [&options](const char* name) { return options.getenv ? options.getenv(name) : std::getenv(name); };

  const char* term = options.term ? options.term : env("TERM");
  if (!term || !*term) term = "unknown";
  TerminfoSearch found = FindTerminfo(sys_, term, env);
  // A generic or hard-copy entry (gn, hc) cannot run a screen either.
  if (!found.entry || found.entry->Flag("gn") > 0 || found.entry->Flag("hc") > 0) {
    if (!found.entry && (found.descriptor_error == -EMFILE || found.descriptor_error == -ENFILE))
      throw std::runtime_error(std::string("cannot set up the terminal: ") + kDescriptorLimitText);
    throw std::runtime_error("cannot set up the terminal (is TERM right?)");
  }
  const Terminfo& ti = *found.entry;

  // The size before the tty is asked: $LINES and $COLUMNS, else the tty's, else the entry's.
  winsize ws{};
  const bool tty_size = sys_.Ioctl(out_fd_, TIOCGWINSZ, &ws) == 0;
  auto pick = [&](const char* var, int from_tty, const char* cap, int fallback) {
    if (const int n = EnvSize(env(var))) return n;
    if (tty_size && from_tty > 0) return from_tty;
    const int n = ti.Number(cap);
    return n > 0 ? n : fallback;
  };
  screen_ = Size{pick("LINES", ws.ws_row, "lines", 24), pick("COLUMNS", ws.ws_col, "cols", 80)};

  have_mode_ = sys_.GetTerminalMode(out_fd_, &shell_mode_) == 0;
  program_mode_ = ProgramMode(shell_mode_);
  SetMode(program_mode_);

  ReadCaps(options, ti, term);
  smcup_ = Str(ti, "smcup");
  rmcup_ = Str(ti, "rmcup");
  csr_ = Str(ti, "csr");
  rmir_ = Str(ti, "rmir");
  const std::string smam = Str(ti, "smam"), rmam = Str(ti, "rmam");
  if (!smam.empty() && !rmam.empty()) margin_ = caps_.am ? smam : rmam;
  rmkx_ = Str(ti, "rmkx");
  bell_ = Str(ti, "bel");
  if (bell_.empty()) bell_ = Str(ti, "flash");
  enacs_ = Str(ti, "enacs");  // some terminals (vt100) need the line-drawing set designated first

  if (caps_.cup.empty()) {
    Put("\r");
    Flush();
    SetMode(shell_mode_);
    throw std::runtime_error("the terminal cannot place the cursor (is TERM right?)");
  }
  EnterScreen(false);
  Put(caps_.civis);
  shown_.cursor_visible = false;
  exit_sequence_ = std::string(kInputModesOff) + caps_.sgr0 + caps_.cnorm + rmcup_;
  Put(enacs_);
  Put(kInputModesOn);
  Flush();
  active_ = true;
  UpdateSize();
  InvalidateScreen();
  painted_ = true;  // nothing presented yet, so nothing owed
}

TerminalOutput::~TerminalOutput() { Shutdown(); }

void TerminalOutput::SetMode(const termios& mode) {
  if (have_mode_) sys_.SetTerminalMode(out_fd_, TCSADRAIN, &mode);
}

void TerminalOutput::EnterScreen(bool hide_cursor) {
  Put(smcup_);
  if (!csr_.empty()) Put(StripPadding(ExpandParams(csr_, {0, screen_.rows - 1}).c_str()));
  if (hide_cursor) Put(caps_.civis);
  Put(caps_.sgr0);
  Put(rmir_);
  Put(margin_);
  Put(caps_.clear);
}

void TerminalOutput::LeaveScreen(bool show_cursor) {
  Put(render::Tp(caps_.cup, screen_.rows - 1, 0));
  if (show_cursor) Put(caps_.cnorm);
  Put(rmcup_);
  Put("\r");  // the terminal's tab counter starts again from the margin
  Put(rmkx_);
}

void TerminalOutput::ReadCaps(const Options& options, const Terminfo& ti, const char* term) {
  auto env = [&options](const char* name) { return options.getenv ? options.getenv(name) : std::getenv(name); };
  auto str = [&ti](const char* name) { return Str(ti, name); };
  TerminalCaps& c = caps_;
  c.cup = str("cup");
  c.home = str("home");
  c.cuf = str("cuf");
  c.cub = str("cub");
  c.cub1 = str("cub1");
  c.hpa = str("hpa");
  c.ech = str("ech");
  c.el = str("el");
  c.clear = str("clear");
  c.ich = str("ich");
  c.ich1 = str("ich1");
  c.rep = RepeatAfterGlyph(str("rep"));
  c.sgr0 = str("sgr0");
  c.bold = str("bold");
  c.dim = str("dim");
  c.rev = str("rev");
  c.smul = str("smul");
  c.setaf = str("setaf");
  c.setab = str("setab");
  c.civis = str("civis");
  c.cnorm = str("cnorm");
  c.smacs = str("smacs");
  c.rmacs = str("rmacs");
  c.bce = ti.Flag("bce") > 0;
  c.am = ti.Flag("am") > 0;
  c.xenl = ti.Flag("xenl") > 0;
  const int colors = ti.Number("colors");
  const char* no_color = env("NO_COLOR");
  const bool colour_wanted = !(no_color && *no_color);
  c.colors = !colour_wanted || c.setaf.empty() || c.setab.empty() ? 0 : colors >= 16 ? 16 : colors >= 8 ? 8 : 0;
  c.palette = ChoosePalette(colors, ti.Flag("RGB") > 0, env("COLORTERM"), env("HDSWEEP_PALETTE"));
  DeriveSgr(c);
  const int u8 = ti.Number("U8");
  const bool line_drawing =
      Utf8LineDrawing(env("NCURSES_NO_UTF8_ACS"), u8 >= 0 ? std::optional<int>(u8) : std::nullopt, term);
  SetGlyphs(c, str("acsc"), utf8_, line_drawing);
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
  LeaveScreen(true);
  Flush();
  SetMode(shell_mode_);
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
  Put(bell_);
  Flush();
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
  RenderTo(out_, caps_, shown_, desired_, desired_cursor_, &mono);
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
  // Where the tty tells no size, the last one known stands.
  int rows = screen_.rows, cols = screen_.cols;
  if (sys_.Ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  screen_ = Size{rows, cols};
  const Size before = size_;
  size_ = screen_;
  if (size_ == before) return false;
  InvalidateScreen();
  return true;
}

void TerminalOutput::Suspend() {
  Put(RenderRelease(caps_, shown_));
  Put(kInputModesOff);
  LeaveScreen(true);
  Flush();
  SetMode(shell_mode_);
  screen_left_ = true;
  StopSelf();
  TakeContinued();
  Resume();
}

void TerminalOutput::Resume() {
  // Continued only to end (a SIGTERM came while stopped): the shell may own the terminal now,
  // so leave it alone; the way out restores what is needed.
  if (PendingSignal()) return;
  // Stopped from outside, the shell may have reset the tty; after a suspend the screen comes back
  // too, at the size the terminal has now.
  SetMode(program_mode_);
  if (screen_left_) {
    screen_left_ = false;
    winsize ws{};
    if (sys_.Ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) screen_.rows = ws.ws_row;
    EnterScreen(true);
  }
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
