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
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace hs::e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::string Utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// A cell's code points as UTF-8; empty cells read as a space, the right half of a wide
// character as nothing.
std::string CellText(const VTermScreenCell& c) {
  if (c.chars[0] == 0) return " ";
  if (c.chars[0] == static_cast<std::uint32_t>(-1)) return "";
  std::string s;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) s += Utf8(c.chars[i]);
  return s;
}

// The sixteen colours as a PC's VGA shows them, in ANSI order.
constexpr std::uint32_t kVga[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
                                    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// An entry of the 256-colour cube (16-231) or grey ramp (232-255), as 0xRRGGBB.
std::uint32_t CubeRgb(int idx) {
  if (idx >= 232) {
    const auto v = static_cast<std::uint32_t>(8 + 10 * (idx - 232));
    return v << 16 | v << 8 | v;
  }
  static constexpr std::uint32_t kLevel[6] = {0, 95, 135, 175, 215, 255};
  const int k = idx - 16;
  return kLevel[k / 36] << 16 | kLevel[k / 6 % 6] << 8 | kLevel[k % 6];
}

// The ANSI number of the VGA colour nearest to 0xRRGGBB.
int NearestVga(std::uint32_t rgb) {
  int best = 0;
  long best_d = -1;
  for (int i = 0; i < 16; ++i) {
    long d = 0;
    for (int shift : {16, 8, 0}) {
      const long diff = static_cast<long>(kVga[i] >> shift & 0xFF) - static_cast<long>(rgb >> shift & 0xFF);
      d += diff * diff;
    }
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// The colour as an ANSI number: one of the terminal's own sixteen, or the VGA colour a cube
// entry or an RGB value stands for.
int PaletteIndex(const VTermColor& c) {
  if (VTERM_COLOR_IS_RGB(&c))
    return NearestVga(static_cast<std::uint32_t>(c.rgb.red) << 16 | static_cast<std::uint32_t>(c.rgb.green) << 8 |
                      c.rgb.blue);
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  return c.indexed.idx < 16 ? c.indexed.idx : NearestVga(CubeRgb(c.indexed.idx));
}

bool OwnColour(const VTermColor& c) { return VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16; }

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

Cell PtyHarness::CellAt(int row, int col) const {
  Cell out;
  if (row < 0 || col < 0 || row >= rows_ || col >= cols_) return out;
  VTermScreenCell c;
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &c)) return out;
  out.cp = (c.chars[0] == 0 || c.chars[0] == static_cast<std::uint32_t>(-1)) ? ' ' : c.chars[0];
  out.text = CellText(c);
  out.bold = c.attrs.bold;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  out.default_fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
  out.default_bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
  out.fg = out.default_fg ? 7 : PaletteIndex(c.fg);
  out.bg = out.default_bg ? 0 : PaletteIndex(c.bg);
  out.vga = (!out.default_fg && !OwnColour(c.fg)) || (!out.default_bg && !OwnColour(c.bg));
  out.fg_index = !out.default_fg && VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
  out.bg_index = !out.default_bg && VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
  if (out.reverse) {
    std::swap(out.fg, out.bg);
    std::swap(out.fg_index, out.bg_index);
  }
  return out;
}

std::string PtyHarness::RowText(int row, int col, int n) const {
  std::string s;
  if (row < 0 || row >= rows_) return s;
  int end = n < 0 ? cols_ : std::min(cols_, col + n);
  for (int x = std::max(col, 0); x < end; ++x) {
    VTermScreenCell c;
    if (vterm_screen_get_cell(screen_, VTermPos{row, x}, &c)) s += CellText(c);
  }
  return s;
}

std::vector<std::string> PtyHarness::ScreenRows() const {
  std::vector<std::string> out;
  for (int r = 0; r < rows_; ++r) out.push_back(RowText(r));
  return out;
}

Pos PtyHarness::Find(std::string_view utf8) const {
  if (utf8.empty()) return {0, 0};
  for (int r = 0; r < rows_; ++r) {
    // Column of each byte, so a hit after non-ASCII text still maps to its cell.
    std::string line;
    std::vector<int> col_of;
    for (int x = 0; x < cols_; ++x) {
      VTermScreenCell c;
      if (!vterm_screen_get_cell(screen_, VTermPos{r, x}, &c)) continue;
      std::string t = CellText(c);
      line += t;
      col_of.insert(col_of.end(), t.size(), x);
    }
    auto at = line.find(utf8);
    if (at != std::string::npos) return {r, col_of[at]};
  }
  return {};
}

Pos PtyHarness::Cursor() const {
  VTermPos p;
  vterm_state_get_cursorpos(state_, &p);
  return {p.row, p.col};
}

std::string PtyHarness::Dump() const {
  std::ostringstream o;
  Pos cur = Cursor();
  o << "screen " << rows_ << "x" << cols_ << ", cursor " << cur.row << "," << cur.col
    << (cursor_visible_ ? " visible" : " hidden") << (alt_screen_ ? ", alternate screen" : ", normal screen")
    << ", " << log_.size() << " bytes read\n";
  for (int r = 0; r < rows_; ++r) {
    o << (r < 10 ? " " : "") << r << "|" << RowText(r) << "|\n";
  }
  return o.str();
}

std::string PtyHarness::DumpColors(int row) const {
  std::string s;
  const char* hex = "0123456789abcdef";
  for (int x = 0; x < cols_; ++x) {
    Cell c = CellAt(row, x);
    if (x) s.push_back(' ');
    s.push_back(c.fg < 0 ? '?' : hex[c.fg]);
    s.push_back(c.bg < 0 ? '?' : hex[c.bg]);
  }
  return s;
}

void PtyHarness::Send(std::string_view bytes) { WriteAll(bytes.data(), bytes.size()); }

void PtyHarness::Press(Key k, int mods) {
  if (mods == 0) {
    // The plain keys as xterm sends them in every mode.
    static constexpr std::string_view kFixed[] = {
        "\x1b", "\r", "\t", "\x1b[Z", "\x7f",
    };
    static constexpr std::string_view kFunction[] = {
        "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~",
        "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
    };
    if (k <= Key::kBackspace) return Send(kFixed[static_cast<int>(k)]);
    if (k >= Key::kF1) return Send(kFunction[static_cast<int>(k) - static_cast<int>(Key::kF1)]);
  }
  // Cursor keys depend on the cursor-key mode the program set; the emulator knows it.
  VTermKey vk = VTERM_KEY_NONE;
  switch (k) {
    case Key::kEsc: vk = VTERM_KEY_ESCAPE; break;
    case Key::kEnter: vk = VTERM_KEY_ENTER; break;
    case Key::kTab: vk = VTERM_KEY_TAB; break;
    case Key::kBackTab: vk = VTERM_KEY_TAB; mods |= mod::kShift; break;
    case Key::kBackspace: vk = VTERM_KEY_BACKSPACE; break;
    case Key::kUp: vk = VTERM_KEY_UP; break;
    case Key::kDown: vk = VTERM_KEY_DOWN; break;
    case Key::kLeft: vk = VTERM_KEY_LEFT; break;
    case Key::kRight: vk = VTERM_KEY_RIGHT; break;
    case Key::kHome: vk = VTERM_KEY_HOME; break;
    case Key::kEnd: vk = VTERM_KEY_END; break;
    case Key::kPageUp: vk = VTERM_KEY_PAGEUP; break;
    case Key::kPageDown: vk = VTERM_KEY_PAGEDOWN; break;
    case Key::kInsert: vk = VTERM_KEY_INS; break;
    case Key::kDelete: vk = VTERM_KEY_DEL; break;
    default:
      vk = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(k) - static_cast<int>(Key::kF1)));
      break;
  }
  vterm_keyboard_key(vt_, vk, static_cast<VTermModifier>(mods));
}

void PtyHarness::Alt(char letter) {
  const char s[2] = {'\x1b', letter};
  Send(std::string_view(s, 2));
}

void PtyHarness::Ctrl(char letter) {
  const char c = static_cast<char>(letter & 0x1f);
  Send(std::string_view(&c, 1));
}

namespace {
// SGR button field: button number plus 4 shift, 8 alt, 16 ctrl.
int MouseCode(int button, int mods) {
  int code = button;
  if (mods & mod::kShift) code += 4;
  if (mods & mod::kAlt) code += 8;
  if (mods & mod::kCtrl) code += 16;
  return code;
}
std::string SgrMouse(int code, int row, int col, bool press) {
  return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
         (press ? "M" : "m");
}
}  // namespace

void PtyHarness::MouseDown(int row, int col, Mouse b, int mods) {
  Send(SgrMouse(MouseCode(static_cast<int>(b), mods), row, col, true));
}

void PtyHarness::MouseUp(int row, int col, Mouse b, int mods) {
  Send(SgrMouse(MouseCode(static_cast<int>(b), mods), row, col, false));
}

void PtyHarness::Wheel(int row, int col, bool down) { Send(SgrMouse(down ? 65 : 64, row, col, true)); }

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
