/*
 * Turns CP437 text into bytes for the locale's codeset, building each line whole before a single
 * Write, which the clear sequence and bell also use.
 */
#include "platform/terminal/terminal_console.h"

#include <langinfo.h>

#include <cstring>

#include "platform/system/cp437.h"

namespace hs {

// The program must have called setlocale by now, since the codeset is not looked up again.
TerminalConsole::TerminalConsole(int fd, Syscalls& sys) : sys_(sys), fd_(fd), utf8_(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {}

void TerminalConsole::Clear() {
  if (sys_.IsTerminal(fd_)) Write("\x1b[H\x1b[2J");
}

void TerminalConsole::PrintLine(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size() + 1);
  for (char ch : cp437) {
    // Where char is signed, 0xB3 arrives as -77; the cast makes it 179, the glyph's code.
    const auto code = static_cast<std::uint8_t>(ch);
    if (code == '\a' || code == '\t' || code == '\n' || code == '\r') {
      out.push_back(ch);
    } else if (utf8_) {
      cp437::AppendUtf8(out, cp437::ToUnicode(code));
    } else {
      out.push_back(cp437::AsciiStandIn(code));
    }
  }
  out.push_back('\n');
  Write(out);
}

void TerminalConsole::Bell() { Write("\a"); }

void TerminalConsole::Write(const std::string& bytes) {
  // A failure has nowhere to go: the console is how we report things.
  WriteAll(sys_, fd_, bytes.data(), bytes.size());
}

}  // namespace hs
