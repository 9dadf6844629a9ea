/*
 * Clears flags in a copy, so the caller's shell mode stays intact for restoring.
 */
#include "platform/terminal/terminal_mode.h"

namespace hs {

termios ProgramMode(const termios& shell) {
  termios t = shell;
  t.c_iflag &= static_cast<tcflag_t>(~(BRKINT | PARMRK | IXON | ICRNL | INLCR | IGNCR));
  t.c_oflag &= static_cast<tcflag_t>(~ONLCR);
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
  // With ICANON off, a blocking read waits for one byte, untimed.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace hs
