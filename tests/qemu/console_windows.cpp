/*
 * Drives the program on the guest's VGA text console and checks each window cell by cell. Keys go
 * in as sendkey commands through Monitor, and the screen comes back as a pmemsave dump that Decode
 * turns into a Screen of text and attributes. Console ties the two together: Wait, See and Gone
 * poll until a window is up or gone and leave that screen in last_, which Compare then holds
 * against a stored picture. So a wait has to come before each Compare. ConsoleWindows runs the
 * whole tour in order, each step starting from the window the one before left open.
 */
#include "qemu/console_windows.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "qemu/checks.h"
#include "qemu/emulated_machine.h"

namespace hs::qemu {
namespace {

using namespace std::chrono_literals;
constexpr int kRows = 25, kCols = 80;

// Code page 437 as the VGA's own font draws it, one character a byte.
std::vector<std::string> Cp437() {
  // Decode indexes this by the raw screen byte, so the order of the characters is the code page
  // itself and 256 entries are needed. Bytes 0 and 255 both draw as a space.
  static const char* table =
      " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
      "abcdefghijklmnopqrstuvwxyz{|}~⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─"
      "┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ";
  std::vector<std::string> out;
  for (const char* p = table; *p;) {
    auto b = static_cast<unsigned char>(*p);
    // The lead byte gives the length of the UTF-8 sequence: 0xE2, which begins █, falls in the
    // range from 0xE0 and takes 3 bytes, while 0xC3, which begins Ç, takes 2.
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    out.emplace_back(p, n);
    p += n;
  }
  return out;
}

// One reading of the screen, kept twice: decoded rows for searching and for the picture files, and
// raw bytes for the colour checks. Char and Attr do no range check. Cell (1, 0) has its character
// at byte 160 and its attribute at 161.
struct Screen {
  std::vector<std::string> text;     // a line a row, UTF-8
  std::vector<std::string> attrs;    // a line a row, two hex digits a cell
  std::vector<unsigned char> bytes;  // character and attribute, cell by cell
  unsigned char Char(int r, int c) const { return bytes[static_cast<std::size_t>(2 * (r * kCols + c))]; }
  unsigned char Attr(int r, int c) const { return bytes[static_cast<std::size_t>(2 * (r * kCols + c) + 1)]; }
  // Looks within single rows, so a text that wraps onto the next row is not found.
  bool Has(const std::string& s) const {
    for (const auto& l : text)
      if (Contains(l, s)) return true;
    return false;
  }
};

Screen Decode(const std::vector<unsigned char>& raw) {
  static const std::vector<std::string> cp = Cp437();
  Screen s;
  s.bytes = raw;
  // A dump that is short or absent is filled up with zero bytes, which decode as spaces with
  // attribute 00. This keeps every index in the loops below within range.
  s.bytes.resize(2 * kRows * kCols);
  for (int r = 0; r < kRows; ++r) {
    std::string t, a;
    for (int c = 0; c < kCols; ++c) {
      t += cp[s.Char(r, c)];
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", s.Attr(r, c));
      a += hex;
    }
    s.text.push_back(t);
    s.attrs.push_back(a);
  }
  return s;
}

// The picture file: the 25 rows of text, a line "attributes", then 25 rows of attribute bytes.
std::string Picture(const Screen& s) {
  std::string p;
  for (const auto& l : s.text) p += l + "\n";
  p += "attributes\n";
  for (const auto& l : s.attrs) p += l + "\n";
  return p;
}

// Takes the layout Picture writes. With a row of text too few, the "attributes" line is itself
// read as text and the next line fails the test, so a file with the wrong number of text rows is
// refused.
bool ReadPicture(const std::string& path, std::vector<std::string>& text, std::vector<std::string>& attrs) {
  std::ifstream in(path);
  std::string l;
  while (static_cast<int>(text.size()) < kRows && std::getline(in, l)) text.push_back(l);
  if (!std::getline(in, l) || l != "attributes") return false;
  while (static_cast<int>(attrs.size()) < kRows && std::getline(in, l)) attrs.push_back(l);
  return static_cast<int>(attrs.size()) == kRows;
}

// QEMU's human monitor on a Unix socket: a command, then its output up to the next prompt.
class Monitor {
 public:
  explicit Monitor(const std::string& path) {
    // QEMU may not have made its socket yet, so this tries up to 100 times with 50 ms between,
    // about 5 s in all.
    for (int i = 0; i < 100 && fd_ < 0; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) fd_ = fd;
      else {
        error_ = std::strerror(errno);
        close(fd);
        usleep(50000);
      }
    }
    // The empty command sends nothing and reads the greeting up to the first prompt. Otherwise the
    // first real command would take that prompt for the end of its own output.
    Command("");
  }
  ~Monitor() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Holds the reason of the last failed try, even when a later one connected, so ok() is what
  // tells success.
  const std::string& error() const { return error_; }

  // Returning at the prompt means the monitor has finished the command, which Read relies on
  // before it opens the dump. After 10 s without a prompt, or when the connection ends, it returns
  // what has come so far.
  std::string Command(const std::string& cmd) {
    if (fd_ < 0) return "";
    std::string msg = cmd + "\n";
    if (!cmd.empty() && send(fd_, msg.data(), msg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(msg.size())) return "";
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && !Contains(got, "(qemu) ")) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char b[4096];
        ssize_t n = read(fd_, b, sizeof b);
        if (n <= 0) break;
        got.append(b, static_cast<std::size_t>(n));
      }
    }
    return got;
  }

 private:
  int fd_ = -1;
  std::string error_;
};

class Console {
 public:
  Console(Machine& m, Monitor& mon, const std::string& out, const std::string& pictures,
          const std::vector<std::string>& known)
      : m_(m), mon_(mon), out_(out), pictures_(pictures), known_(known) {}

  Screen Read() {
    const std::string file = out_ + "/console-vga.bin";
    // The old dump goes first, so a command that fails gives an empty read and not the previous
    // screen.
    std::remove(file.c_str());
    // The text buffer is 25 x 80 cells of 2 bytes, 4000 bytes from physical address 0xB8000.
    mon_.Command("pmemsave 0xb8000 " + std::to_string(2 * kRows * kCols) + " \"" + file + "\"");
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Decode(raw);
  }

  // Waits until `ok` holds for the screen, and one more read, so the picture is whole.
  bool Wait(const std::function<bool(const Screen&)>& ok, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // The pump paces the polling and keeps the serial terminal drained meanwhile.
      m_.tty().Pump(100ms);
      last_ = Read();
      if (ok(last_)) {
        // The first match can fall in the middle of a redraw. The later read replaces it in last_
        // and is not tested again.
        m_.tty().Pump(300ms);
        last_ = Read();
        return true;
      }
    }
    return false;
  }
  bool See(const std::string& s, std::chrono::milliseconds timeout = 5s) {
    return Wait([&](const Screen& sc) { return sc.Has(s); }, timeout);
  }
  bool Gone(const std::string& s, std::chrono::milliseconds timeout = 5s) {
    return Wait([&](const Screen& sc) { return !sc.Has(s); }, timeout);
  }
  // Takes QEMU's key names, such as "alt-c" or "ret". The pause at the end gives the program time
  // to act on the keys before the next read.
  void Keys(std::initializer_list<const char*> keys) {
    for (const char* k : keys) mon_.Command(std::string("sendkey ") + k);
    m_.tty().Pump(150ms);
  }
  void Type(const std::string& s) {
    for (char c : s) {
      // "Cab vox" is sent as shift-c, a, b, spc, v, o, x. A character other than a letter or space
      // is passed on as it stands, so it must itself be one of QEMU's key names.
      std::string k = c == ' ' ? "spc" : std::isupper(static_cast<unsigned char>(c)) ? "shift-" + std::string(1, std::tolower(c))
                                                                                      : std::string(1, c);
      mon_.Command("sendkey " + k);
    }
  }

  // `what` is the check's name in the list of known faults; `detail` says where it failed.
  void Expect(bool ok, const std::string& what, const std::string& detail = "") {
    bool listed = false;
    // The whole name has to match, which is why the place of a failure travels in `detail` and not
    // in `what`.
    for (const auto& k : known_) listed = listed || k == what;
    if (!listed) {
      Check(ok, what + (ok ? "" : detail));
    } else if (ok) {
      Check(false, what + " (XPASS: it works now, take it out of tests/realterm/known_faults)");
    } else {
      std::printf("XFAIL: %s%s\n", what.c_str(), detail.c_str());
      // A known fault that still fails counts as passed, so it does not fail the test as a whole.
      ++g_passed;
    }
  }

  // The window's characters and attributes against its expected picture; the picture as read
  // goes to OUT/console-NAME.txt.
  void Compare(const std::string& name, const std::string& skip = "") {
    const std::string actual = out_ + "/console-" + name + ".txt";
    // Written before the expected picture is opened, so the actual one is there to look at even
    // when no expected one exists. It has the layout ReadPicture takes.
    std::ofstream(actual) << Picture(last_);
    mon_.Command("screendump " + out_ + "/console-" + name + ".ppm");
    std::vector<std::string> text, attrs;
    if (!ReadPicture(pictures_ + "/" + name + ".txt", text, attrs)) {
      Check(false, "console: " + name + ": an expected picture in tests/qemu/console (as read: " + actual + ")");
      return;
    }
    auto first_diff = [&](const std::vector<std::string>& want, const std::vector<std::string>& got) {
      for (std::size_t r = 0; r < want.size(); ++r) {
        // The row is judged by what is on the screen now, not by the expected picture, which holds
        // another day's date.
        if (!skip.empty() && Contains(last_.text[r], skip)) continue;
        if (r >= got.size() || want[r] != got[r]) return " (row " + std::to_string(r) + ")";
      }
      return std::string();
    };
    // A blank shows only its background: the text colour an emulator erases it with is no part
    // of the picture (the caret's cell has its own check).
    auto colour_diff = [&]() -> std::string {
      for (int r = 0; r < kRows; ++r) {
        if (!skip.empty() && Contains(last_.text[static_cast<std::size_t>(r)], skip)) continue;
        const std::string& want = attrs[static_cast<std::size_t>(r)];
        for (int c = 0; c < kCols && 2 * c + 1 < static_cast<int>(want.size()); ++c) {
          int w = std::stoi(want.substr(static_cast<std::size_t>(2 * c), 2), nullptr, 16), got = last_.Attr(r, c);
          unsigned char ch = last_.Char(r, c);
          // In an attribute the low four bits are the text colour and bits 4 to 6 the background.
          // For a blank, 07 and 0F both mask to 00 and count as equal, while 17 masks to 10 and
          // differs from 07.
          int mask = ch == ' ' || ch == 0 || ch == 0xFF ? 0x70 : 0xFF;
          if ((w & mask) != (got & mask)) return " (row " + std::to_string(r) + ", column " + std::to_string(c) + ")";
        }
      }
      return "";
    };
    std::string td = first_diff(text, last_.text), ad = colour_diff();
    Expect(td.empty(), "console: " + name + ": the characters are the expected picture's", td);
    Expect(ad.empty(), "console: " + name + ": the colours are the expected picture's", ad);
    // A letter whose background differs from both its neighbours' where those agree: a patch.
    std::string patches;
    // With backgrounds 1, 4, 1 in a row the middle letter is reported; with 1, 4, 4 it is not,
    // since a coloured field may begin there. The first and last columns lack a neighbour and are
    // left out.
    for (int r = 0; r < kRows; ++r) {
      for (int c = 1; c + 1 < kCols; ++c) {
        int bg = last_.Attr(r, c) >> 4 & 7, left = last_.Attr(r, c - 1) >> 4 & 7, right = last_.Attr(r, c + 1) >> 4 & 7;
        if (std::isalpha(last_.Char(r, c)) && left == right && bg != left)
          patches += " " + std::string(1, static_cast<char>(last_.Char(r, c))) + "@" + std::to_string(r) + "," +
                     std::to_string(c);
      }
    }
    Expect(patches.empty(), "console: " + name + ": no letter has a background patch of its own", patches);
  }

  const Screen& last() const { return last_; }

 private:
  // Both are references, so the machine and the monitor must outlive the Console.
  Machine& m_;
  Monitor& mon_;
  std::string out_, pictures_;
  std::vector<std::string> known_;
  Screen last_;
};

}  // namespace

void ConsoleWindows(const std::string& images, const std::string& out, const std::string& pictures,
                    const std::string& known_faults) {
  std::printf("\n#### the program on the emulated PC's text console\n");
  // A QEMU that has gone away shows as failed checks, not as a SIGPIPE that ends the count.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> known;
  std::ifstream kf(known_faults);
  for (std::string l; std::getline(kf, l);) known.push_back(l);
  const std::string mon_path = out + "/console.monitor";
  // A socket file left by an earlier run must not stand in for the one this QEMU makes.
  unlink(mon_path.c_str());
  // The text console scrolls by moving the VGA's start address; no-scroll keeps the screen at
  // 0xB8000.
  Machine m(images, out, "console", 1, {"-vga", "std", "-monitor", "unix:" + mon_path + ",server=on,wait=off"},
            " no-scroll");
  Monitor mon(mon_path);
  if (!Check(mon.ok(), "console: QEMU's monitor answers" + (mon.ok() ? "" : " (" + mon.error() + ")"))) {
    std::printf("%s\n", m.tty().Dump().c_str());
    return;
  }
  Console con(m, mon, out, pictures, known);
  m.Run("cp /hdsweep.hlp /work/");
  m.Run("start_console");
  // The guest's own clock is asked, as the program reads that one. LC_ALL=C fixes the month names
  // in English, and %-d drops the padding of a one-digit day.
  const std::string date = m.Run("LC_ALL=C date '+%B %-d, %Y'").Text();
  const std::string today = date.substr(0, date.find('\n'));

  Check(con.See("Current  Date: " + today, 10s), "console: the main window shows");
  // Rows with today's date are left out, here and wherever the main window shows behind: the
  // expected pictures were made on another day.
  con.Compare("main", today);

  // `item` is a text that shows while the menu is open, so the same string serves to wait for its
  // opening and its closing.
  struct Menu {
    const char* key;
    const char* name;
    const char* item;
  } menus[] = {{"alt-c", "clean-menu", "│ Drive A │"}, {"alt-v", "view-menu", "View Log  F2"}, {"alt-h", "help-menu", "│ About    │"}};
  for (const Menu& mu : menus) {
    con.Keys({mu.key});
    Check(con.See(mu.item, 3s), std::string("console: ") + mu.key + " opens the " + mu.name);
    con.Compare(mu.name, today);
    con.Keys({"esc"});
    // The next menu's key must not arrive while this one is still open.
    con.Gone(mu.item, 3s);
  }

  con.Keys({"alt-a"});
  Check(con.See("Ready to Clean drive", 3s), "console: Alt+A opens drive A's cleaning prompt");
  con.Compare("cleaning-prompt");
  con.Keys({"ret"});
  Check(con.See("Percent Done:", 3s), "console: OK opens the progress window");
  con.Compare("progress");
  con.Keys({"tab", "tab"});
  // From the 30 seconds the window starts with down to 2 takes 28 presses of one second each.
  for (int i = 2; i < 30; ++i) con.Keys({"up"});
  Check(con.See("Total Time: 2 Seconds", 3s), "console: the scroll bar sets a two-second run");
  con.Keys({"alt-c"});
  Check(con.See("Log Note", 10s), "console: Alt+C runs the two seconds to the Log Note window");
  con.Compare("log-note");
  // The caret: the VGA cursor takes the colours of the cell under it.
  Reply pos = m.Run("dd if=/dev/vcsa1 bs=4 count=1 2>/dev/null | od -An -tu1");
  // The device starts with four bytes: rows, columns, then the cursor's column and row. If nothing
  // can be read, x and y stay at -1 and the caret check fails.
  int lines = 0, cols = 0, x = -1, y = -1;
  std::istringstream(pos.Text()) >> lines >> cols >> x >> y;
  bool visible = false;
  if (y >= 0 && y < kRows && x >= 0 && x < kCols) {
    unsigned char a = con.last().Attr(y, x);
    // Attribute 70 is black on grey, 0 against 7, and shows the caret; 77 has 7 for both and hides
    // it.
    visible = (a & 0x0F) != (a >> 4 & 0x07);
  }
  con.Expect(visible, "console: log note: the caret's cell has a text colour unlike its background");
  con.Type("Cab vox");
  con.Keys({"ret"});
  // Waiting for the main window also makes sure the note has been handled before the log is read.
  Check(con.See(kKeyLine, 3s), "console: the note is saved and the main window is back");
  Reply log = m.Run("cat /work/hdsweep.log");
  Check(Contains(log.Text(), "Cab vox"), "console: the typed note is in the log");

  con.Keys({"f2"});
  Check(con.See("Cab vox", 3s), "console: F2 shows the log");
  con.Keys({"esc"});
  // Not counted as a check, only a wait, so that the next key reaches the main window. If the
  // window fails to come back, the check after that key shows it.
  con.See(kKeyLine, 3s);
  con.Keys({"f1"});
  Check(con.See("HEADSWEEP - HELP", 3s), "console: F1 shows the help");
  con.Compare("help-viewer");
  con.Keys({"esc"});
  con.See(kKeyLine, 3s);
  con.Keys({"alt-h"});
  con.See("│ About    │", 3s);
  con.Keys({"ret"});
  Check(con.See("REPORTING BUGS", 3s), "console: About shows");
  con.Compare("about");
  con.Keys({"ret"});
  con.See(kKeyLine, 3s);
  con.Keys({"esc"});
  // The program has to have been told to end before this, as here by Esc in the main window.
  Reply fin = m.Run("finish", 30s);
  Check(Contains(fin.Text(), "status 0\n"), "console: Esc ends the program with status 0");

  // Without a UTF-8 locale the boxes come from the console's own line-drawing set: single lines.
  m.Run("start_console LANG=C LC_ALL=C");
  Check(con.See("Current  Date: " + today, 10s), "console, C locale: the main window shows");
  // A separate picture, because the same window is drawn with other box characters here.
  con.Compare("main-c-locale", today);
  con.Keys({"esc"});
  Check(Contains(m.Run("finish", 30s).Text(), "status 0\n"), "console, C locale: Esc ends the program with status 0");
  m.PowerOff();
}

}  // namespace hs::qemu
