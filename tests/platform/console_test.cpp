// The terminal front end end to end: the plain console, signal handling, and the full-screen
// display driven through a pseudo-terminal whose output is replayed on a small terminal model.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/cp437.h"
#include "platform/terminal/terminal_display.h"
#include "platform/system/signals.h"
#include "platform/terminal/terminal_console.h"

namespace hs {
namespace {

// Reads until read returns zero or an error, so end of file, EAGAIN and a real failure all end the
// loop alike. The descriptor has to be non-blocking or due to reach end of file; otherwise the
// last read would hang.
std::string ReadAvailable(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Owns both ends of a pseudo-terminal. The destructor skips an end set to -1, which lets a test
// close the master early to imitate a hangup.
struct Pty {
  int master = -1, slave = -1;
  Pty(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty: " << std::strerror(errno);
    // Without O_NONBLOCK on the master, ReadAvailable would hang once the output is drained,
    // because the slave end stays open and no end of file arrives.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// ---- TerminalConsole -----------------------------------------------------------------------------

class LocaleScope {
 public:
  // setlocale may reuse the storage behind its result, so the current name is copied into saved_
  // before the second call changes the locale.
  explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    if (!std::setlocale(LC_ALL, name)) ADD_FAILURE() << "locale " << name << " is not installed";
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

// The locale is set before the console is built and stays in force until the bytes are read.
// Nothing empties the pipe while use runs, so a callback has to write less than the pipe can hold
// or it would block.
std::string PipeBytes(const char* locale, const std::function<void(Console&)>& use) {
  LocaleScope scope(locale);
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  {
    TerminalConsole console(p[1]);
    use(console);
  }
  close(p[1]);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  std::string out = ReadAvailable(p[0]);
  close(p[0]);
  return out;
}

TEST(TerminalConsoleTest, PrintLineConvertsForTheLocale) {
  // The same CP437 line gives box glyphs in UTF-8 and look-alikes in plain C: 0xC9 0xCD 0xBB
  // becomes +=+ and 0x82 becomes e. The literal \x07 is split from the c after it because a hex
  // escape would take c as another digit.
  struct {
    const char* locale;
    std::string line;
    std::string expected;
  } cases[] = {
      {"C.UTF-8", "\xC9\xCD\xBB caf\x82 \xB1\x01", "\u2554\u2550\u2557 caf\u00e9 \u2592\u263a\n"},
      {"C", "\xC9\xCD\xBB caf\x82 \xB1\x01", "+=+ cafe #o\n"},
      {"C.UTF-8", "a\tb\x07" "c\r", "a\tb\ac\r\n"},  // PC console controls act as such
      {"C", "", "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PipeBytes(c.locale, [&](Console& con) { con.PrintLine(c.line); }), c.expected) << c.locale;
  }
}

TEST(TerminalConsoleTest, ClearOnlyOnATerminal) {
  // A pipe is not a terminal, so Clear must leave no bytes there, while Bell still sends its one.
  EXPECT_EQ(PipeBytes("C", [](Console& con) { con.Clear(); }), "") << "redirected output stays clean";
  EXPECT_EQ(PipeBytes("C", [](Console& con) { con.Bell(); }), "\a");
  Pty pty(25, 80);
  termios t{};
  tcgetattr(pty.slave, &t);
  cfmakeraw(&t);  // no output processing between us and the master
  tcsetattr(pty.slave, TCSANOW, &t);
  TerminalConsole console(pty.slave);
  console.Clear();
  // Home is a separate sequence because erasing the display leaves the cursor where it is.
  EXPECT_EQ(ReadAvailable(pty.master), "\x1b[H\x1b[2J");
}

// ---- Signals -------------------------------------------------------------------------------------

// The death tests' children: a crash with the terminal in raw mode, and a round of signals.
[[noreturn]] void CrashWithRawTerminal(int tty, const termios& cooked, int sig) {
  dup2(2, 1);  // the exit sequence goes to stdout; let the death test see it
  // The mode has to be saved while the terminal is still cooked; saved after cfmakeraw, it would
  // make the crash handler put raw mode back.
  SaveTerminalMode(tty);
  termios raw = cooked;
  cfmakeraw(&raw);
  tcsetattr(tty, TCSANOW, &raw);
  // The hook runs inside a signal handler, so it uses write, which is async-signal-safe, and not
  // stdio. Its text ahead of EXIT in the output shows that it ran before the exit sequence was
  // sent.
  SetEmergencyHook([]() noexcept { [[maybe_unused]] ssize_t r = write(2, "hook;", 5); });
  SetTerminalExitSequence("EXIT");
  InstallSignalHandlers();
  raise(sig);
  // Reached if the signal did not kill the process; a normal exit then fails the KilledBySignal
  // check.
  std::_Exit(99);
}

// Builds a one-line transcript of the signal flags, which the parent matches as a whole. raise
// returns after the handler has run, so the flags can be read on the next line.
[[noreturn]] void ReportSignalFlags() {
  // Has to come before InstallSignalHandlers: a SIGHUP ignored at that moment must stay ignored,
  // which after-hup=15 shows later.
  signal(SIGHUP, SIG_IGN);  // as under nohup
  InstallSignalHandlers();
  auto woken = [] {
    // A zero timeout makes poll report whether the wake descriptor is readable now, without
    // waiting or consuming anything.
    pollfd p{SignalWakeFd(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  std::string r;
  r += "idle=" + std::to_string(PendingSignal()) + (woken() ? " woken" : "");
  raise(SIGTERM);
  r += " term=" + std::to_string(PendingSignal()) + (woken() ? " woken" : "");
  // Draining empties the wake descriptor but keeps the pending signal: the next report still reads
  // 15 although woken() is false.
  DrainSignalWake();
  r += woken() ? " still-woken" : " drained";
  raise(SIGHUP);
  r += " after-hup=" + std::to_string(PendingSignal());
  ClearPendingSignal();
  raise(SIGINT);
  r += " int=" + std::to_string(PendingSignal());
  raise(SIGWINCH);
  // The default action of SIGTSTP could stop the child here; the handler just records the request.
  raise(SIGTSTP);
  raise(SIGCONT);
  r += std::string(" winch=") + (TakeResized() ? "1" : "0");
  r += TakeResized() ? "1" : "0";  // taking clears it
  r += std::string(" tstp=") + (TakeStopRequest() ? "1" : "0");
  r += std::string(" cont=") + (TakeContinued() ? "1" : "0");
  std::fprintf(stderr, "[%s]", r.c_str());
  std::_Exit(0);
}

TEST(SignalsDeathTest, CrashRunsHookRestoresTerminalAndDiesOfTheSignal) {
  // The fast style forks from this process, so the child inherits the slave descriptor and the
  // termios it is given.
  GTEST_FLAG_SET(death_test_style, "fast");
  Pty pty(25, 80);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  // Canonical mode must be on at the start, or the comparison after the crash could pass without
  // anything being restored.
  ASSERT_TRUE(before.c_lflag & ICANON);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    EXPECT_EXIT(CrashWithRawTerminal(pty.slave, before, sig), ::testing::KilledBySignal(sig), "hook;EXIT")
        << strsignal(sig);
    // Terminal modes belong to the device and not to a process, so the parent sees here what the
    // dying child left behind.
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG)) << strsignal(sig);
    // Puts the mode back by hand so that a failed restore for one signal does not spoil the next
    // round.
    tcsetattr(pty.slave, TCSANOW, &before);
  }
}

TEST(SignalsDeathTest, HandlersOnlyRecordAndWake) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // winch=10 is two answers side by side, 1 and then 0, not the number ten. In idle, term,
  // after-hup and int the value is a signal number, 15 for SIGTERM and 2 for SIGINT.
  EXPECT_EXIT(ReportSignalFlags(), ::testing::ExitedWithCode(0),
              "\\[idle=0 term=15 woken drained after-hup=15 int=2 winch=10 tstp=1 cont=1\\]");
}

// ---- TerminalDisplay through a pty -------------------------------------------------------------------

// A direct colour as MiniTerm keeps it: this bit, and 0xRRGGBB.
constexpr int kRgb = 1 << 24;

// Just enough of a terminal to replay what the display sends: cursor motion, SGR colours, erase
// with the current background (bce), UTF-8 and the DEC line-drawing set. Anything else is
// recorded as unknown, so output the display should not send shows up.
class MiniTerm {
 public:
  // A colour of -1 is the terminal's default, kept apart from an explicit 0 so that a background
  // left unset shows up in Compare. With acs set, ch holds the line-drawing letter as sent, such
  // as q for a horizontal line, and not the glyph.
  struct VCell {
    char32_t ch = ' ';
    int fg = -1, bg = -1;
    bool bold = false, acs = false;
  };
  MiniTerm(int rows, int cols) : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows * cols)) {}

  const VCell& at(int r, int c) const { return cells_[static_cast<std::size_t>(r * cols_ + c)]; }
  int row = 0, col = 0;
  // scrolled is set and never cleared, so one check after a batch of output catches a scroll
  // anywhere in it.
  bool cursor_visible = true, alt_screen = false, mouse = false, sgr_mouse = false, scrolled = false;
  bool meta_escape = false, saved_meta_escape = false;  // xterm's metaSendsEscape, and its saved value
  std::vector<std::string> unknown;

  // Colours, character sets and a pending wrap carry over between calls, but a CSI sequence or
  // UTF-8 character has to arrive whole: one cut off at the end of s lands in unknown. Escape
  // returns the index of the last byte it used, so that ++i moves on to the next one.
  void Feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      // REP repeats a character only right after it; anything else in between is a misuse.
      if (b < 0x20 || b == 0x7f) {
        // Escape sequences other than REP clear last_ too. After x, ESC [ 5 b repeats x, but with
        // ESC [ m in between the REP is reported as unknown.
        if (!(b == 0x1b && i + 1 < s.size() && s[i + 1] == '[' && RepFollows(s, i))) last_.reset();
      }
      if (b == 0x1b) {
        i = Escape(s, i);
      } else if (b == '\r') {
        Home(row, 0);
      } else if (b == '\n') {
        // LF keeps the column; going to column 0 takes a CR.
        if (row == rows_ - 1) scrolled = true;
        else Home(row + 1, col);
      } else if (b == '\b') {
        Home(row, col > 0 ? col - 1 : 0);
      } else if (b == 0x0e || b == 0x0f) {
        // SO picks G1 and SI picks G0 for the characters that follow.
        shifted_ = b == 0x0e;
      } else if (b == '\a') {
      } else if (b < 0x20) {
        unknown.push_back("control " + std::to_string(b));
      } else if (b < 0x80) {
        Print(b);
      } else {
        const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A length of 1 here means a stray continuation byte, 0x80 to 0xBF.
        if (len == 1 || i + static_cast<std::size_t>(len) > s.size()) {
          unknown.push_back("byte " + std::to_string(b));
          continue;
        }
        // The shift keeps the payload bits of the lead byte. For C3 A9, len is 2 and the mask
        // 0x1F, so 0xC3 gives 3, and 3 << 6 | 0x29 is 0xE9, e acute.
        char32_t cp = b & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += static_cast<std::size_t>(len - 1);
        Print(cp);
      }
    }
  }

 private:
  // A move drops a pending wrap and stops at the screen edges, so Home(row + 1, 0) on the last row
  // stays on that row.
  void Home(int r, int c) {
    row = std::clamp(r, 0, rows_ - 1);
    col = std::clamp(c, 0, cols_ - 1);
    wrap_ = false;
  }
  // Whether the CSI at i is a REP.
  static bool RepFollows(const std::string& s, std::size_t i) {
    std::size_t j = i + 2;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    return j < s.size() && s[j] == 'b';
  }
  // A character in the last column leaves the cursor there with wrap_ set, and the next one
  // printed moves down first. On 80 columns, one at column 79 keeps col at 79 and the following
  // one goes to column 0 of the next row. This is what allows the bottom right cell to be written
  // without scrolling.
  void Print(char32_t cp) {
    last_ = cp;
    if (wrap_) {
      if (row == rows_ - 1) scrolled = true;
      Home(row + 1, 0);
    }
    // The designator 0 stands for the DEC line-drawing set; the letter itself is stored, with acs
    // marking how it was meant.
    const bool acs = (shifted_ ? g1_ : g0_) == '0';
    cells_[static_cast<std::size_t>(row * cols_ + col)] = VCell{cp, fg_, bg_, bold_, acs};
    if (col == cols_ - 1) wrap_ = true;
    else ++col;
  }
  // Erases from column from up to but not including to, in the current background, and leaves the
  // cursor and a pending wrap alone.
  void Blank(int r, int from, int to) {
    for (int c = from; c < to; ++c) cells_[static_cast<std::size_t>(r * cols_ + c)] = VCell{' ', fg_, bg_, false, false};
  }
  // Returns the index of the last byte consumed; for a CSI that is cut short it is s.size(), which
  // ends Feed's loop.
  std::size_t Escape(const std::string& s, std::size_t i) {
    if (i + 1 >= s.size()) {
      unknown.push_back("lone ESC");
      return i;
    }
    const char k = s[i + 1];
    if (k == '(' || k == ')') {
      if (i + 2 < s.size()) (k == '(' ? g0_ : g1_) = s[i + 2];
      return i + 2;
    }
    // Keypad mode switches, which do not affect what is on the screen.
    if (k == '=' || k == '>') return i + 1;
    if (k != '[') {
      unknown.push_back(std::string("ESC ") + k);
      return i + 1;
    }
    std::size_t j = i + 2;
    while (j < s.size() && s[j] >= 0x30 && s[j] <= 0x3F) ++j;
    if (j >= s.size()) {
      unknown.push_back("cut CSI");
      return j;
    }
    std::string params = s.substr(i + 2, j - i - 2);
    Csi(params, s[j]);
    return j;
  }
  void Csi(std::string params, char final_byte) {
    const bool priv = !params.empty() && params[0] == '?';
    if (priv) params.erase(0, 1);
    std::vector<int> p;
    std::size_t start = 0;
    // An empty parameter string still yields a single 0, and the p[0] reads below rely on that. An
    // empty field is 0 too, so 5;;3 becomes 5, 0, 3.
    while (start <= params.size()) {
      std::size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      p.push_back(end > start ? std::stoi(params.substr(start, end - start)) : 0);
      start = end + 1;
    }
    // A missing or zero parameter takes the default: ESC [ H goes to row 0, column 0 and ESC [
    // 9;23 H to row 8, column 22.
    auto n = [&](std::size_t k, int def) { return k < p.size() && p[k] > 0 ? p[k] : def; };
    if (priv) {
      const bool on = final_byte == 'h';
      for (int v : p) {
        // For this mode s saves the current value and r brings it back, so the display can leave
        // the setting as it found it.
        if (v == 1036) {
          if (final_byte == 's') saved_meta_escape = meta_escape;
          else meta_escape = final_byte == 'r' ? saved_meta_escape : on;
          continue;
        }
        // Modes 1, 7 and 12, for cursor keys, autowrap and cursor blinking, are accepted without
        // being modelled.
        if (v == 25) cursor_visible = on;
        else if (v == 1049) alt_screen = on;
        else if (v == 1000) mouse = on;
        else if (v == 1006) sgr_mouse = on;
        else if (v != 12 && v != 1 && v != 7) unknown.push_back("mode ?" + std::to_string(v));
      }
      return;
    }
    switch (final_byte) {
      case 'H': Home(n(0, 1) - 1, n(1, 1) - 1); break;
      case 'C': Home(row, col + n(0, 1)); break;
      case 'D': Home(row, col - n(0, 1)); break;
      case 'G': Home(row, n(0, 1) - 1); break;
      case 'X': Blank(row, col, std::min(cols_, col + n(0, 1))); break;
      case 'b':
        if (!last_) {
          unknown.push_back("REP after no character");
          break;
        }
        // Going through Print gives the copies the current colours and the wrap rules. last_ is
        // cleared afterwards, so a second REP in a row is reported.
        for (int k = 0, times = n(0, 1); k < times; ++k) Print(*last_);
        last_.reset();
        break;
      case 'K':
        if (p[0] != 0) unknown.push_back("EL " + params);
        Blank(row, col, cols_);
        break;
      case 'J':
        // Erasing from the cursor down covers the whole screen when the cursor is at the top left,
        // so both forms blank it all.
        if (p[0] == 2 || (p[0] == 0 && row == 0 && col == 0)) {
          for (int r = 0; r < rows_; ++r) Blank(r, 0, cols_);
        } else {
          unknown.push_back("ED " + params);
        }
        break;
      case 'm':
        // Extended colours take further parameters, which k has to skip: in 38;5;208 the
        // foreground becomes 208 and k += 2 lands on the last number. 48;2;1;2;3 gives kRgb |
        // 0x010203. Bright codes 90 to 97 become 8 to 15 and leave bold_ alone, so Compare can
        // tell bold from bright.
        for (std::size_t k = 0; k < p.size(); ++k) {
          const int v = p[k];
          if (v == 0) fg_ = bg_ = -1, bold_ = false;
          else if (v == 1) bold_ = true;
          else if (v == 22) bold_ = false;
          else if (v >= 30 && v <= 37) fg_ = v - 30;
          else if (v >= 40 && v <= 47) bg_ = v - 40;
          else if (v >= 90 && v <= 97) fg_ = v - 90 + 8;
          else if (v >= 100 && v <= 107) bg_ = v - 100 + 8;
          else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) (v == 38 ? fg_ : bg_) = p[k + 2], k += 2;
          else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2)
            (v == 38 ? fg_ : bg_) = kRgb | p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4], k += 4;
          else unknown.push_back("SGR " + std::to_string(v));
        }
        break;
      case 'r': case 't': case 'l': case 'h': break;  // scroll region, window ops, insert mode
      default: unknown.push_back(std::string("CSI ") + params + final_byte);
    }
  }

  int rows_, cols_;
  std::vector<VCell> cells_;
  int fg_ = -1, bg_ = -1;
  bool bold_ = false, wrap_ = false, shifted_ = false;
  // B designates plain ASCII.
  char g0_ = 'B', g1_ = 'B';
  std::optional<char32_t> last_;  // the character REP would repeat
};

// One terminal to imitate, with the environment the display sees; a null variable is unset. The
// same row configures the display and tells Compare what to expect, so its fields have to agree
// with what the terminal type offers.
struct TermConfig {
  const char* name;
  const char* term;
  bool utf8;
  int colors;
  const char* acs_keys;  // the line-drawing letters the terminal's acsc offers
  bool utf8_line_drawing = false;  // single lines and the shade through the line-drawing set in UTF-8
  const char* no_utf8_acs = nullptr;  // NCURSES_NO_UTF8_ACS
  const char* palette = nullptr;      // HDSWEEP_PALETTE
  const char* colorterm = nullptr;    // COLORTERM
};

// The colour number the terminal should get for an ANSI colour on this terminal: the VGA's colour
// where the terminal has more than sixteen, unless told to keep its own.
int Expected(const TermConfig& cfg, int ansi) {
  // Swaps bits 0 and 2, because ANSI counts red as 1 and blue as 4 while the VGA has them the
  // other way round. ANSI 9, bright red, gives 8 | 4 | 0 = 12; bits 1 and 3 stay.
  const int dos = (ansi & ~5) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
  const bool own = cfg.colors < 16 || (cfg.palette && std::strcmp(cfg.palette, "terminal") == 0);
  if (own) return ansi;
  // Direct colour is compared as exact RGB, marked with kRgb so that it cannot equal a palette
  // index.
  if (cfg.colorterm) return static_cast<int>(kRgb | VgaRgb(dos));
  return NearestCubeEntry(VgaRgb(dos));
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of TermConfig.
void PrintTo(const TermConfig& c, std::ostream* os) { *os << c.name; }

// Codes 0 and 0xFF have no visible shape, so like a space they show background only.
bool IsBlank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

// Compares the replayed screen with the grid; returns the first difference, or "".
std::string Compare(const MiniTerm& t, const Grid& g, const TermConfig& cfg) {
  for (int r = 0; r < g.rows(); ++r) {
    for (int c = 0; c < g.cols(); ++c) {
      const Cell& want = g.at(r, c);
      const MiniTerm::VCell& got = t.at(r, c);
      const std::string where = "at " + std::to_string(r) + "," + std::to_string(c) + " code " + std::to_string(want.ch);
      // FoldColours reduces the cell's colours to what the terminal can show and says whether bold
      // takes part, so bold is compared as well as the number.
      const ShownColours shown = FoldColours(cfg.colors, want.fg, want.bg);
      const int bg = Expected(cfg, shown.bg);
      if (got.bg != bg) return where + ": background " + std::to_string(got.bg) + " for " + std::to_string(bg);
      // The foreground of a blank cannot be seen, so the display may send it in whatever
      // foreground is current; the background was checked above.
      if (IsBlank(want.ch)) {
        if (got.ch != U' ' && got.ch != 0xA0) return where + ": not blank";
        continue;
      }
      const int fg = Expected(cfg, shown.fg);
      const bool bold = shown.bold;
      if (got.fg != fg || got.bold != bold) return where + ": foreground " + std::to_string(got.fg) + " for " + std::to_string(fg);
      char32_t ch;
      bool acs = false;
      // Single lines and the bar's shade, on a terminal that shows the line-drawing set in UTF-8.
      static const std::string kSingle = "\xB3\xB4\xBF\xC0\xC1\xC2\xC3\xC4\xC5\xD9\xDA\xB1";
      // Single lines travel as line-drawing letters here, 0xC4 as q with acs set, while double
      // lines such as 0xCD stay Unicode and take the next branch.
      if (cfg.utf8 && cfg.utf8_line_drawing && kSingle.find(static_cast<char>(want.ch)) != std::string::npos) {
        ch = static_cast<unsigned char>(cp437::AcsKey(want.ch));
        acs = true;
      } else if (cfg.utf8) {
        ch = cp437::ToUnicode(want.ch);
      } else if (char k = cp437::AcsKey(want.ch); k && std::strchr(cfg.acs_keys, k)) {
        // k is tested before strchr because strchr would find a zero in the terminator of the
        // string.
        ch = static_cast<unsigned char>(k);
        acs = true;
      } else {
        ch = static_cast<unsigned char>(cp437::AsciiStandIn(want.ch));
      }
      if (got.ch != ch || got.acs != acs) return where + ": glyph " + std::to_string(got.ch) + " for " + std::to_string(ch);
    }
  }
  return "";
}

// Ties a display to a pseudo-terminal and replays its output on a MiniTerm of the same size. A
// test calls Present, then Replay, then looks at term; without Replay the model lags behind the
// display.
class DisplayOnPty {
 public:
  DisplayOnPty(const TermConfig& cfg, int rows = 25, int cols = 80) : pty(rows, cols), term(rows, cols) {
    TerminalDisplay::Options o;
    o.in_fd = o.out_fd = pty.slave;
    o.term = cfg.term;
    o.utf8 = cfg.utf8;
    o.handle_signals = false;
    // Answers in place of the real environment, so results do not depend on where the tests run.
    // cfg is captured by value because the options are handed on to the display.
    o.getenv = [cfg](const char* name) -> const char* {
      if (std::strcmp(name, "NCURSES_NO_UTF8_ACS") == 0) return cfg.no_utf8_acs;
      if (std::strcmp(name, "HDSWEEP_PALETTE") == 0) return cfg.palette;
      if (std::strcmp(name, "COLORTERM") == 0) return cfg.colorterm;
      return nullptr;
    };
    display = std::make_unique<TerminalDisplay>(o);
    // Takes in the startup sequences, so modes such as alt_screen are set in term when the
    // constructor returns and a test's first Replay holds that test's output.
    Replay();
  }
  // What the display sent since the last call, also fed to the terminal model.
  std::string Replay() {
    std::string bytes = ReadAvailable(pty.master);
    term.Feed(bytes);
    return bytes;
  }
  // Writing to the master looks like typing to the slave. ASSERT_EQ returns from the function on
  // failure, so the return type has to be void.
  void Type(const std::string& bytes) { ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  // Members are destroyed in reverse order, so the display goes first, while its descriptor is
  // still open.
  Pty pty;
  MiniTerm term;
  std::unique_ptr<TerminalDisplay> display;
};

// The order matters: rows 0 and 6 are picked by index. Rows 4 and 5 set NCURSES_NO_UTF8_ACS
// against the terminal's usual answer: 1 turns line drawing off for an xterm and 0 turns it on for
// tmux.
const TermConfig kConfigs[] = {
    {"xterm_256color_utf8", "xterm-256color", true, 16, "", true},
    {"xterm_8_colours_utf8", "xterm", true, 8, "", true},
    {"tmux_no_bce_utf8", "tmux-256color", true, 16, ""},  // U8: no line-drawing set in UTF-8
    {"xterm_ascii_line_drawing", "xterm-256color", false, 16, "`afgijklmnopqrstuvwxyz{|}~"},
    {"xterm_utf8_line_drawing_refused", "xterm-256color", true, 16, "", false, "1"},
    {"tmux_line_drawing_asked_for", "tmux-256color", true, 16, "", true, "0"},
    {"xterm_256color_own_colours", "xterm-256color", true, 16, "", true, nullptr, "terminal"},
    {"xterm_256color_direct_colour", "xterm-256color", true, 16, "", true, nullptr, nullptr, "truecolor"},
};
// The encoding at its shortest: the terminal's own sixteen colours.
const TermConfig& kOwnColours = kConfigs[6];

// A desktop with a framed window, like the program's own screens.
Grid WindowGrid() {
  Grid g(25, 80);
  g.Fill(0, 0, 25, 80, Cell{' ', 7, 1});
  g.Fill(0, 0, 1, 80, Cell{' ', 0, 7});
  g.Text(0, 1, " File  Help ", 0, 7);
  // Covers rows 5 to 18 and columns 10 to 69, since 5 + 14 - 1 = 18 and 10 + 60 - 1 = 69; the
  // frame below is drawn on these edges.
  g.Fill(5, 10, 14, 60, Cell{' ', 0, 7});
  for (int c = 11; c < 69; ++c) g.Put(5, c, 0xCD, 0, 7), g.Put(18, c, 0xCD, 0, 7);
  for (int r = 6; r < 18; ++r) g.Put(r, 10, 0xBA, 0, 7), g.Put(r, 69, 0xBA, 0, 7);
  g.Put(5, 10, 0xC9, 0, 7), g.Put(5, 69, 0xBB, 0, 7), g.Put(18, 10, 0xC8, 0, 7), g.Put(18, 69, 0xBC, 0, 7);
  g.Fill(6, 11, 1, 58, Cell{' ', 15, 3});
  g.Text(6, 30, "Cleaning Drive A", 15, 3);
  g.Text(8, 13, "Elapsed: 0 s", 0, 7);
  // The shade can go through the line-drawing set in UTF-8 while the double frame cannot, so one
  // screen covers both ways of sending glyphs.
  for (int c = 13; c < 53; ++c) g.Put(10, c, 0xB1, 1, 7);
  g.Text(15, 22, "\x10 Clean \x11", 15, 1);
  g.Text(15, 44, " Cancel ", 0, 7);
  return g;
}

class DisplayReplay : public ::testing::TestWithParam<TermConfig> {};

// One grid is edited in place for 150 steps and the display sends differences, so the whole screen
// is compared each time: a cell wrongly skipped shows up at that step.
TEST_P(DisplayReplay, ScreenMatchesEveryPresentedGrid) {
  const TermConfig& cfg = GetParam();
  DisplayOnPty d(cfg);
  EXPECT_TRUE(d.term.alt_screen);
  EXPECT_TRUE(d.term.mouse && d.term.sgr_mouse);
  EXPECT_TRUE(d.term.meta_escape);
  Grid g = WindowGrid();
  // A fixed seed repeats the same edits on each run, so a failing step can be reached again.
  std::mt19937 rng(7);
  auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The NUL is appended separately because the constructor stops at the first one in a C string.
  const std::string glyphs = std::string("AbZ09 .,\x82\x8E\xA4\xB0\xB1\xB2\xB3\xBA\xC4\xC5\xCD\xC9\xDB\x10\x1E\x01\xFE\xF8\xFF") + '\0';
  for (int step = 0; step < 150; ++step) {
    for (int edits = rnd(4) + 1; edits > 0; --edits) {
      const int r = rnd(25), c = rnd(80);
      // Few colours, so that runs of equal attributes, and gaps between them, are common.
      const std::uint8_t palette[] = {0, 7, 15, 1, 9};
      const std::uint8_t fg = rnd(4) ? palette[rnd(5)] : static_cast<std::uint8_t>(rnd(16));
      const std::uint8_t bg = rnd(4) ? palette[rnd(5)] : static_cast<std::uint8_t>(rnd(16));
      auto glyph = [&] { return static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(rnd(int(glyphs.size())))]); };
      switch (rnd(4)) {
        case 0: {  // a label
          std::string text;
          // Up to 20 characters starting as far right as column 79, so some labels run past the
          // edge.
          for (int k = rnd(20) + 1; k > 0; --k) text.push_back(static_cast<char>(glyph()));
          g.Text(r, c, text, fg, bg);
          break;
        }
        case 1:  // a cleared area, sometimes running to the right edge
          g.Fill(r, c, rnd(5) + 1, rnd(2) ? 80 : rnd(30) + 1, Cell{' ', fg, bg});
          break;
        case 2:  // scattered cells along a row, with short unchanged gaps between them
          for (int x = c; x < 80; x += rnd(4) + 2) g.Put(r, x, glyph(), fg, bg);
          break;
        default: {  // a single cell, often at an edge
          // The bottom right cell, 24,79, is among the choices; a careless write there would
          // scroll.
          const int rows[] = {r, 0, 24}, cols[] = {c, 0, 1, 79};
          g.Put(rows[rnd(3)], cols[rnd(4)], glyph(), fg, bg);
        }
      }
    }
    std::optional<CursorPos> cursor;
    if (rnd(3) == 0) cursor = CursorPos{rnd(25), rnd(80)};
    d.display->Present(g, cursor);
    d.Replay();
    ASSERT_EQ(Compare(d.term, g, cfg), "") << "step " << step;
    ASSERT_TRUE(d.term.unknown.empty()) << d.term.unknown.front();
    // A scroll has to be caught by its flag, because MiniTerm leaves its cells in place where a
    // real terminal would shift them.
    ASSERT_FALSE(d.term.scrolled) << "step " << step;
    ASSERT_EQ(d.term.cursor_visible, cursor.has_value()) << "step " << step;
    if (cursor) {
      EXPECT_EQ(d.term.row, cursor->row);
      EXPECT_EQ(d.term.col, cursor->col);
    }
  }
  // Shut down by hand and not by the destructor, so that the closing sequences can be replayed
  // while d still exists.
  d.display->Shutdown();
  d.Replay();
  EXPECT_FALSE(d.term.alt_screen);
  EXPECT_FALSE(d.term.mouse || d.term.sgr_mouse);
  EXPECT_FALSE(d.term.meta_escape);
  EXPECT_TRUE(d.term.cursor_visible);
}

// The config names become part of the test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Terminals, DisplayReplay, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalDisplayTest, SmallChangesSendOnlyThemselves) {
  DisplayOnPty d(kOwnColours);
  Grid g = WindowGrid();
  d.display->Present(g, std::nullopt);
  const std::string first = d.Replay();
  // The grid has 25 * 80 = 2000 cells, so the limit requires runs of equal characters to be sent
  // in a shorter form.
  EXPECT_LT(first.size(), 2000u) << "a full frame should not cost a byte per cell and more";

  d.display->Present(g, std::nullopt);
  EXPECT_EQ(d.Replay(), "") << "an unchanged grid sends nothing";

  g.Text(8, 13, "Elapsed: 1 s", 0, 7);
  d.display->Present(g, std::nullopt);
  const std::string label = d.Replay();
  EXPECT_EQ(Compare(d.term, g, kOwnColours), "");
  // The changed digit is at row 8, column 22, so ESC [ 9;23 H takes 7 bytes and the digit 1,
  // leaving 4 of the 12 spare.
  EXPECT_LE(label.size(), 12u) << "one changed character: a move and the character";
  EXPECT_EQ(label.find("\x1b[m"), std::string::npos) << "no attribute reset after an update";
  EXPECT_EQ(label.find("\x1b[0"), std::string::npos) << "no attribute reset after an update";

  // A label in other colours: the move, one SGR and the text.
  g.Text(12, 13, "Drive B", 14, 4);
  d.display->Present(g, std::nullopt);
  const std::string coloured = d.Replay();
  EXPECT_EQ(Compare(d.term, g, kOwnColours), "");
  // ESC [ 13;14 H is 8 bytes, ESC [ 96;44 m for colours 14 on 4 is 8, and the text is 7.
  EXPECT_LE(coloured.size(), 8u + 8u + 7u) << coloured;
}

TEST(TerminalDisplayTest, EveryCursorMotionLandsRight) {
  // Each change is one cell, reached from where the previous one left the cursor, so every
  // kind of move gets used: back one, back to column 0, down a line, forward, absolute.
  struct {
    int row, col;
  } steps[] = {{8, 40}, {8, 39}, {8, 37}, {8, 1}, {8, 0}, {9, 0}, {9, 6}, {9, 2}, {9, 1}, {20, 70}, {0, 0},
               {24, 79}, {24, 78}, {0, 1}, {1, 0}, {1, 79}, {2, 0}};
  DisplayOnPty d(kOwnColours);
  Grid g = WindowGrid();
  d.display->Present(g, std::nullopt);
  d.Replay();
  std::uint8_t ch = 'a';
  // The colours stay the same throughout, so after the first change it is the move that varies.
  // Writing 24,79 leaves a wrap pending, and the step back to 24,78 has to work from that state.
  for (const auto& s : steps) {
    g.Put(s.row, s.col, ch++, 14, 4);
    d.display->Present(g, std::nullopt);
    d.Replay();
    ASSERT_EQ(Compare(d.term, g, kOwnColours), "") << "after the change at " << s.row << "," << s.col;
    ASSERT_FALSE(d.term.scrolled);
  }
}

TEST(TerminalDisplayTest, TooSmallTerminalShowsNoticeThenTheGrid) {
  DisplayOnPty d(kConfigs[0], 20, 60);
  // Size has rows first, while the notice gives columns first: 60 x 20.
  EXPECT_EQ(d.display->GetSize(), (Size{20, 60})) << "the real size, not a clamped one";
  d.display->Present(WindowGrid(), std::nullopt);
  d.Replay();
  // The rows are joined into one string, so the search does not depend on where the notice is
  // placed.
  std::string screen;
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 60; ++c) screen.push_back(static_cast<char>(d.term.at(r, c).ch));
  EXPECT_NE(screen.find("Please enlarge the terminal to at least 80 x 24"), std::string::npos);
  EXPECT_NE(screen.find("(now 60 x 20)"), std::string::npos);
  EXPECT_EQ(screen.find("Cleaning"), std::string::npos) << "no part of the grid";
  d.display->Present(WindowGrid(), std::nullopt);
  EXPECT_EQ(d.Replay(), "") << "the notice is drawn once, not per frame";
}

TEST(TerminalDisplayTest, WaitDeliversDecodedInput) {
  DisplayOnPty d(kConfigs[0]);
  EXPECT_EQ(d.display->Wait(std::chrono::milliseconds(0)).type, InputEvent::Type::kNone);
  // One write holds four events, so Wait has to return them one at a time and keep the rest. C3 A9
  // comes back as CP437 code 0x82. The mouse report presses button 0 at column 5, row 3, counted
  // from one, which gives col 4 and row 2.
  d.Type("\x1b[A\xc3\xa9\x1b[<0;5;3M\x03");
  InputEvent up = d.display->Wait(std::nullopt);
  EXPECT_EQ(up.type, InputEvent::Type::kKey);
  EXPECT_EQ(up.code, key::kUp);
  InputEvent e_acute = d.display->Wait(std::nullopt);
  EXPECT_EQ(e_acute.ch, 0x82);
  InputEvent click = d.display->Wait(std::nullopt);
  EXPECT_EQ(click.type, InputEvent::Type::kMouse);
  EXPECT_EQ(click.row, 2);
  EXPECT_EQ(click.col, 4);
  EXPECT_TRUE(click.pressed);
  InputEvent ctrl_c = d.display->Wait(std::nullopt);
  EXPECT_EQ(ctrl_c.code, 'C') << "without signal handling Ctrl+C is a key";
  EXPECT_EQ(ctrl_c.shift, shift::kCtrl);
  EXPECT_EQ(d.display->Wait(std::chrono::milliseconds(0)).type, InputEvent::Type::kNone);
}

TEST(TerminalDisplayTest, ClosedTerminalEndsInput) {
  DisplayOnPty d(kConfigs[0]);
  // Closing the master hangs up the slave side, as when a terminal window is closed.
  close(d.pty.master);
  // Keeps ~Pty from closing the same number again, which could by then belong to another
  // descriptor.
  d.pty.master = -1;
  EXPECT_EQ(d.display->Wait(std::nullopt).type, InputEvent::Type::kEnd);
  EXPECT_EQ(d.display->Wait(std::nullopt).type, InputEvent::Type::kEnd) << "and stays ended";
  d.display->Present(WindowGrid(), std::nullopt);  // must not block or crash on a dead terminal
}

}  // namespace
}  // namespace hs
