// The program in its pseudo-terminal: launching it, feeding the emulator what it writes,
// waiting on its output, and its end.
#include "e2e/harness/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "e2e/harness/cell_text.h"

extern char** environ;

namespace hs::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// DECSET modes that switch to the alternate screen.
constexpr std::array<std::string_view, 3> kAltEnter = {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"};
constexpr std::size_t kLongestAltEnter = 8;
constexpr std::size_t kMaxPump = 1 << 20;

}  // namespace

struct VtermHooks {
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* h = static_cast<PtyHarness*>(user);
    switch (prop) {
      case VTERM_PROP_ALTSCREEN:
        if (val->boolean && !h->alt_screen_) ++h->alt_entries_;
        if (!val->boolean && h->alt_screen_) ++h->alt_exits_;
        h->alt_screen_ = val->boolean != 0;
        break;
      case VTERM_PROP_CURSORVISIBLE:
        h->cursor_visible_ = val->boolean != 0;
        break;
      case VTERM_PROP_MOUSE:
        h->mouse_mode_ = val->number;
        break;
      case VTERM_PROP_TITLE:
        h->title_ = val->string ? val->string : "";
        break;
      default:
        break;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtyHarness*>(user)->bells_;
    return 1;
  }
  static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* h = static_cast<PtyHarness*>(user);
    std::string line;
    for (int i = 0; i < cols; ++i) line += CellText(cells[i]);
    h->scrollback_.push_back(line);
    return 1;
  }
  // Terminal replies (cursor position reports, device attributes) and keys go to the program.
  static void Output(const char* s, std::size_t len, void* user) {
    static_cast<PtyHarness*>(user)->WriteAll(s, len);
  }
};

namespace {
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,  // damage
    nullptr,  // moverect
    nullptr,  // movecursor
    &VtermHooks::SetTermProp,
    &VtermHooks::Bell,
    nullptr,  // resize
    &VtermHooks::PushLine,
    nullptr,  // sb_popline
};
}  // namespace

std::string ExitStatus::ToString() const {
  switch (how) {
    case How::kRunning:
      return "still running";
    case How::kExited:
      return "exit " + std::to_string(value);
    case How::kSignaled:
      return std::string("signal ") + std::to_string(value) + " (" + strsignal(value) + ")";
  }
  return "?";
}

LaunchOptions PtyHarness::Shell(const std::string& script) {
  LaunchOptions o;
  o.path = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

PtyHarness::PtyHarness(const LaunchOptions& opts) : rows_(opts.rows), cols_(opts.cols) {
  // Everything the child needs is built before the fork: only exec-safe calls follow it.
  std::vector<std::string> argv_s{opts.path};
  argv_s.insert(argv_s.end(), opts.args.begin(), opts.args.end());
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  // Size comes from the pty alone.
  env.erase("LINES");
  env.erase("COLUMNS");
  env["TERM"] = opts.term;
  env["LANG"] = opts.locale;
  env["LC_ALL"] = opts.locale;
  for (const auto& [k, v] : opts.env) env[k] = v;
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  const char* workdir = opts.workdir.empty() ? nullptr : opts.workdir.c_str();

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtermHooks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Without its own buffer the alternate screen is refused, and no switch is reported.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  state_ = vterm_obtain_state(vt_);
  vterm_screen_reset(screen_, 1);
  vterm_state_set_bold_highbright(state_, 1);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGWINCH, SIGTSTP})
      signal(sig, SIG_DFL);
    if (workdir && chdir(workdir) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyHarness::~PtyHarness() {
  if (pid_ > 0 && status_.how == ExitStatus::How::kRunning) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (vt_) vterm_free(vt_);
}

void PtyHarness::WriteAll(const char* data, std::size_t n) {
  while (n > 0 && master_ >= 0) {
    ssize_t w = write(master_, data, n);
    if (w > 0) {
      data += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      // The program is not reading; keep draining its output so neither side blocks.
      // A reply written from inside the emulator can only wait for room.
      if (feeding_) {
        pollfd p{master_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return;
      } else {
        Pump(milliseconds(10));
      }
      continue;
    }
    return;  // the terminal has gone away
  }
}

void PtyHarness::FeedVterm(const char* data, std::size_t n) {
  if (n == 0) return;
  feeding_ = true;
  vterm_input_write(vt_, data, n);
  vterm_screen_flush_damage(screen_);
  feeding_ = false;
}

void PtyHarness::Feed(const char* data, std::size_t n) {
  log_.append(data, n);
  // The emulator shows only the active screen, so take a copy of the normal screen just
  // before the program switches away from it.
  for (;;) {
    std::size_t hit = std::string::npos;
    for (auto seq : kAltEnter) hit = std::min(hit, log_.find(seq, search_));
    if (hit == std::string::npos) break;
    // A switch split across reads lies partly in bytes already fed; the emulator has not
    // acted on it yet, so the screen is still the normal one.
    std::size_t upto = std::max(hit, fed_);
    FeedVterm(log_.data() + fed_, upto - fed_);
    fed_ = upto;
    if (!alt_screen_) SnapshotNormalScreen();
    search_ = hit + 1;
  }
  FeedVterm(log_.data() + fed_, log_.size() - fed_);
  fed_ = log_.size();
  if (log_.size() >= kLongestAltEnter) search_ = std::max(search_, log_.size() - (kLongestAltEnter - 1));
}

void PtyHarness::SnapshotNormalScreen() { normal_at_alt_ = ScreenRows(); }

std::size_t PtyHarness::Pump(milliseconds timeout) {
  if (master_ < 0 || eof_) return 0;
  std::size_t total = 0;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd p{master_, POLLIN, 0};
    // After the first data, take only what is already there.
    int r = poll(&p, 1, total ? 0 : static_cast<int>(std::max<long long>(left, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      Feed(buf, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      // A program that never stops writing must not keep the caller here for ever.
      if (total >= kMaxPump) break;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EIO: every holder of the slave side has closed it.
    eof_ = true;
    break;
  }
  return total;
}

bool PtyHarness::WaitFor(const std::function<bool()>& pred, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Pump();
    if (pred()) return true;
    auto now = Clock::now();
    if (now >= deadline || eof_) break;
    Pump(std::min(milliseconds(50), std::chrono::duration_cast<milliseconds>(deadline - now)));
  }
  Pump();
  return pred();
}

bool PtyHarness::WaitForText(std::string_view utf8, milliseconds timeout) {
  return WaitFor([&] { return HasText(utf8); }, timeout);
}

bool PtyHarness::WaitQuiet(milliseconds quiet, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  auto last = Clock::now();
  for (;;) {
    auto now = Clock::now();
    if (now - last >= quiet || eof_) return true;
    if (now >= deadline) return false;
    auto step = std::min(quiet - std::chrono::duration_cast<milliseconds>(now - last),
                         std::chrono::duration_cast<milliseconds>(deadline - now));
    if (Pump(std::max(step, milliseconds(1))) > 0) last = Clock::now();
  }
}

void PtyHarness::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  vterm_screen_flush_damage(screen_);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyHarness::Kill(int sig) {
  if (pid_ > 0 && status_.how == ExitStatus::How::kRunning) kill(pid_, sig);
}

void PtyHarness::CloseTerminal() {
  if (master_ < 0) return;
  Pump();
  close(master_);
  master_ = -1;
  eof_ = true;
}

bool PtyHarness::Reap(bool block) {
  if (status_.how != ExitStatus::How::kRunning) return true;
  int st = 0;
  pid_t r;
  do r = waitpid(pid_, &st, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  if (WIFEXITED(st)) status_ = {ExitStatus::How::kExited, WEXITSTATUS(st)};
  else if (WIFSIGNALED(st)) status_ = {ExitStatus::How::kSignaled, WTERMSIG(st)};
  return true;
}

bool PtyHarness::Running() { return !Reap(false); }

ExitStatus PtyHarness::WaitExit(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!Reap(false)) {
    auto now = Clock::now();
    if (now >= deadline) return status_;
    // The program may be blocked writing its last frame: keep reading.
    Pump(std::min(milliseconds(20), std::chrono::duration_cast<milliseconds>(deadline - now)));
  }
  // Its final output (leaving the alternate screen, say) may still be buffered. A descendant
  // that keeps the terminal open ends the drain once output stops.
  while (!eof_ && Pump(milliseconds(100)) > 0) {
  }
  return status_;
}

}  // namespace hs::e2e
