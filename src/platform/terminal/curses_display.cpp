#include "platform/terminal/curses_display.h"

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

#include "platform/system/signals.h"

namespace hs {
namespace {

using Clock = std::chrono::steady_clock;

// Mouse reports, and Meta as an ESC prefix (xterm's metaSendsEscape): a stock xterm otherwise
// sends Alt+C as an 8-bit character. The Meta setting is saved and put back on the way out;
// where the terminal cannot restore it, off is xterm's default.
constexpr char kInputModesOn[] = "\x1b[?1000h\x1b[?1006h\x1b[?1036s\x1b[?1036h";
constexpr char kInputModesOff[] = "\x1b[?1006l\x1b[?1000l\x1b[?1036l\x1b[?1036r";

// Terminfo padding ("$<5>") is for hardware terminals that are long gone.
std::string StripPadding(const char* s) {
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

std::string Str(const char* name) {
  char* s = tigetstr(name);
  if (s == reinterpret_cast<char*>(-1)) return {};
  return StripPadding(s);
}

}  // namespace

CursesDisplay::CursesDisplay() : CursesDisplay(Options{}) {}

CursesDisplay::CursesDisplay(const Options& options) { Setup(options); }

CursesDisplay::~CursesDisplay() { Shutdown(); }

void CursesDisplay::Setup(const Options& options) {
  sys_ = options.sys;
  in_fd_ = options.in_fd;
  out_fd_ = options.out_fd;
  const char* loc = std::setlocale(LC_CTYPE, nullptr);
  if (!loc || std::strcmp(loc, "C") == 0 || std::strcmp(loc, "POSIX") == 0) std::setlocale(LC_ALL, "");
  utf8_ = options.utf8 ? *options.utf8 : std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  // Before ncurses changes anything: this is what a crash puts back.
  if (options.handle_signals) SaveTerminalMode(sys_->IsTerminal(in_fd_) ? in_fd_ : out_fd_);
  handle_signals_ = options.handle_signals;
  termios t{};
  if (handle_signals_ && sys_->GetTerminalMode(in_fd_, &t) == 0) {
    if (t.c_cc[VINTR] != _POSIX_VDISABLE) intr_char_ = t.c_cc[VINTR];
    if (t.c_cc[VSUSP] != _POSIX_VDISABLE) susp_char_ = t.c_cc[VSUSP];
  }

  int in_dup = sys_->Dup(in_fd_), out_dup = sys_->Dup(out_fd_);
  FILE* in = in_dup >= 0 ? fdopen(in_dup, "r") : nullptr;
  FILE* out = out_dup >= 0 ? fdopen(out_dup, "w") : nullptr;
  if (in && out) screen_ = newterm(options.term, out, in);
  if (!screen_) {
    for (auto [file, fd] : {std::pair{in, in_dup}, std::pair{out, out_dup}}) {
      if (file) {
        fclose(file);
      } else if (fd >= 0) {
        sys_->Close(fd);
      }
    }
    throw std::runtime_error("cannot set up the terminal (is TERM right?)");
  }
  in_file_ = in;
  out_file_ = out;
  set_term(screen_);
  raw();
  noecho();
  nonl();

  ReadCaps(options);
  if (caps_.cup.empty()) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    fclose(out);
    fclose(in);
    throw std::runtime_error("the terminal cannot place the cursor (is TERM right?)");
  }

  refresh();  // enters the alternate screen and clears it
  curs_set(0);
  shown_.cursor_visible = false;
  exit_sequence_ = std::string(kInputModesOff) + caps_.sgr0 + caps_.cnorm + Str("rmcup");
  enacs_ = Str("enacs");  // some terminals (vt100) need the line-drawing set designated first
  Put(enacs_);
  Put(kInputModesOn);
  Flush();
  if (handle_signals_) {
    SetTerminalExitSequence(exit_sequence_);
    InstallSignalHandlers();
  }
  active_ = true;
  UpdateSize();
  InvalidateScreen();
  painted_ = true;  // nothing presented yet, so nothing owed
}

void CursesDisplay::ReadCaps(const Options& options) {
  auto env = [&options](const char* name) { return options.getenv ? options.getenv(name) : std::getenv(name); };
  esc_timeout_ = InputDecoder::EscDelay(env("ESCDELAY"));
  decoder_ = InputDecoder(esc_timeout_);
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

void CursesDisplay::Shutdown() {
  if (!active_) return;
  active_ = false;
  // The way out must not stop on the terminal: a program ended while stopped in the background
  // (kill %1 after Ctrl+Z) would otherwise stop again at its first tty call and never end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sys_->SignalAction(SIGTTOU, &ignore, nullptr);
  Put(RenderRelease(caps_, shown_));
  Put(kInputModesOff);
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
  HandleTerminalSignals();
  desired_.Update(grid);
  desired_cursor_ = cursor;
  painted_ = false;
  Render();
}

void CursesDisplay::Bell() {
  if (!active_) return;
  Flush();
  beep();
}

// ---- Output ----------------------------------------------------------------------------------

void CursesDisplay::InvalidateScreen() {
  shown_.Forget(term_size_);
  painted_ = false;
}

void CursesDisplay::Render(bool force) {
  if (TooSmall()) {
    if (!notice_ || notice_size_ != term_size_) {
      const std::string now = "(now " + std::to_string(term_size_.cols) + " x " + std::to_string(term_size_.rows) + ")";
      const std::string wanted = std::to_string(kMinSize.cols) + " x " + std::to_string(kMinSize.rows);
      std::vector<std::string> lines;
      if (term_size_.cols > 48) {
        lines = {"Please enlarge the terminal to at least " + wanted, now};
      } else {
        lines = {"Please enlarge the terminal", "to at least " + wanted, now};
      }
      Put(RenderNotice(caps_, shown_, lines));
      notice_ = true;
      notice_size_ = term_size_;
    }
    painted_ = true;
    Flush();
    return;
  }
  // After a resize the program has a grid of the new size to come: painting the old one at the
  // new size first would send the screen twice.
  if (!force && resize_pending_ && desired_.size() != term_size_) return;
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

void CursesDisplay::Flush() {
  std::size_t done = 0;
  while (done < out_.size() && !output_dead_) {
    const long w = sys_->Write(out_fd_, out_.data() + done, out_.size() - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      bytes_written_ += static_cast<std::uint64_t>(w);
    } else if (w == -EAGAIN) {
      sys_->PollOne(out_fd_, POLLOUT, 100);
    } else {
      output_dead_ = true;  // the terminal is gone; input will say so
    }
  }
  out_.clear();
}

// ---- Input and terminal events -----------------------------------------------------------------

InputEvent CursesDisplay::Wait(std::optional<std::chrono::milliseconds> timeout) {
  if (!active_) return InputEvent::Of(InputEvent::Type::kEnd);
  std::optional<Clock::time_point> deadline;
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
    // Complete events only; nothing times out here. A suspend key is acted on at once, at the
    // top of the loop, not at the next wait.
    if (TakeDecoded(feed_time_) || !queue_.empty() || PendingSignal()) continue;
    if (input_ended_) return InputEvent::Of(InputEvent::Type::kEnd);

    Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> until = deadline;
    if (auto d = decoder_.Deadline()) {
      const Clock::time_point resolve = std::max(*d, read_time_ + esc_timeout_);
      until = until ? std::min(*until, resolve) : resolve;
    }
    int ms = -1;
    if (until) {
      const auto left = *until - now;
      ms = left <= Clock::duration::zero()
               ? 0
               : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    if (!painted_ && ms != 0) {
      // About to sleep with the screen out of date (a resize the program did not answer):
      // ask for a repaint, else show the last grid as it is.
      RepaintNow();
      if (!painted_) Render(true);
      continue;
    }
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    const int rc = sys_->Poll(fds, fds[1].fd >= 0 ? 2 : 1, ms);
    if (rc < 0 && rc != -EINTR) input_ended_ = true;
    if (rc < 0) continue;
    now = Clock::now();
    if (fds[0].revents & POLLNVAL) {
      input_ended_ = true;
    } else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ReadInput(now);
      continue;
    }
    // Nothing waiting on the tty: only now may a pending sequence time out, and only once the
    // last read is old enough, since its bytes may have sat in the tty buffer for a while.
    quiet_since_read_ = true;
    if (decoder_.Deadline() && now >= read_time_ + esc_timeout_ && TakeDecoded(now)) continue;
    if (queue_.empty() && deadline && now >= *deadline) return InputEvent::Of(InputEvent::Type::kNone);
  }
}

bool CursesDisplay::Hold(std::chrono::milliseconds timeout) {
  if (!active_) return false;
  const Clock::time_point deadline = Clock::now() + timeout;
  const int child_exits = ChildExits();
  for (;;) {
    // Only a terminating signal or a child's end (the motor guardian's) cuts the wait short; a
    // resize or a stop request waits for the next Wait, which the program reaches within the
    // second, with the motor off.
    if (PendingSignal() || ChildExits() != child_exits) return true;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero() || input_ended_) return true;
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    // Right after a read, look once without waiting: bytes still queued belong with those read
    // (a split sequence); only once the tty is empty is there a quiet moment, as in Wait.
    const int ms =
        quiet_since_read_ ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()) : 0;
    const int rc = sys_->Poll(fds, fds[1].fd >= 0 ? 2 : 1, ms);
    if (rc < 0 && rc != -EINTR) return true;
    if (rc == 0) quiet_since_read_ = true;
    if (rc <= 0) continue;
    // The wake pipe only says that a signal came; its flags stay set for Wait to act on.
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN)) DrainSignalWake();
    if (fds[0].revents & POLLNVAL) {
      input_ended_ = true;
    } else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ReadInput(Clock::now());  // into the decoder: handed out by the next Wait
    }
  }
}

void CursesDisplay::ReadInput(Clock::time_point now) {
  std::uint8_t buf[4096];
  const long n = sys_->Read(in_fd_, buf, sizeof buf);
  if (n > 0) {
    // Bytes read without a quiet moment since the last read may have been waiting all along:
    // they count as arriving with the previous ones, so a paste split between reads is not
    // cut apart by the Esc timeout.
    const Clock::time_point arrived = quiet_since_read_ ? now : feed_time_;
    decoder_.Feed(buf, static_cast<std::size_t>(n), arrived);
    feed_time_ = arrived;
    read_time_ = now;
    quiet_since_read_ = false;
  } else if (n == 0 || (n != -EINTR && n != -EAGAIN)) {
    input_ended_ = true;  // end of file, or EIO once the terminal has hung up
  }
}

bool CursesDisplay::TakeDecoded(InputDecoder::TimePoint now) {
  bool raised = false;
  for (const InputEvent& e : decoder_.Take(now)) {
    // Raw mode hands us the tty's interrupt and suspend characters as keys; keep their meaning.
    auto is = [&e](int ch) {
      return ch > 0 && ch < 0x20 && e.type == InputEvent::Type::kKey && e.shift == shift::kCtrl && e.code == ch + 0x40;
    };
    if (is(intr_char_)) {
      sys_->Raise(SIGINT);
      raised = true;
    } else if (is(susp_char_)) {
      sys_->Raise(SIGTSTP);
      raised = true;
    } else {
      queue_.push_back(e);
    }
  }
  return raised;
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
      // The program paints the new size once it hears of it; see Render.
      InvalidateScreen();
      resize_pending_ = true;
    }
  }
}

void CursesDisplay::UpdateSize() {
  winsize ws{};
  int rows = LINES, cols = COLS;
  if (sys_->Ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (rows != LINES || cols != COLS) resizeterm(rows, cols);
  term_size_ = Size{rows, cols};
}

void CursesDisplay::Suspend() {
  Put(RenderRelease(caps_, shown_));
  Put(kInputModesOff);
  Flush();
  endwin();
  StopSelf();
  TakeContinued();
  Resume();
}

void CursesDisplay::Resume() {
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
  const Size before = term_size_;
  UpdateSize();
  if (term_size_ != before) resize_pending_ = true;
  InvalidateScreen();
  Render();
}

}  // namespace hs
