// The plain console: text converted for the locale, and a clear that only a terminal gets.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

#include "platform/terminal/terminal_console.h"

#include "pty_fixture.h"

namespace hs {
namespace {

using namespace pty_test;

// The locale is process-wide, so it is put back when the scope ends and later tests start from the
// one they expect. The old name is copied into a string at once, because the next setlocale call
// may overwrite the storage it points to.
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    if (!std::setlocale(LC_ALL, name)) ADD_FAILURE() << "locale " << name << " is not installed";
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

// Nothing reads the pipe until use has returned, so what it writes must fit in the pipe's buffer.
// The console lives in its own block and is gone before the write end is closed under it; the read
// end is made non-blocking before it is drained.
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
  // The same line runs under both locales, so only the conversion differs. The third line is split
  // after \x07 because a following c would be taken as another hex digit.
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
  EXPECT_EQ(PipeBytes("C", [](Console& con) { con.Clear(); }), "") << "redirected output stays clean";
  EXPECT_EQ(PipeBytes("C", [](Console& con) { con.Bell(); }), "\a");
  Pty pty(25, 80);
  termios t{};
  tcgetattr(pty.slave, &t);
  cfmakeraw(&t);  // no output processing between us and the master
  tcsetattr(pty.slave, TCSANOW, &t);
  TerminalConsole console(pty.slave);
  console.Clear();
  EXPECT_EQ(ReadAvailable(pty.master), "\x1b[H\x1b[2J");
}

}  // namespace
}  // namespace hs
