// The program's tty mode from the one it found: exactly the flags that make keys arrive one by
// one, raw and unechoed, and nothing else the user set.
#include "platform/terminal/terminal_mode.h"

#include <gtest/gtest.h>

namespace hs {
namespace {

TEST(TerminalModeTest, OnlyTheFlagsForRawKeysAreCleared) {
  termios shell{};
  shell.c_iflag = BRKINT | ICRNL | INLCR | IGNCR | IXON | PARMRK | ISTRIP | IMAXBEL | IUTF8 | IXANY;
  shell.c_oflag = OPOST | ONLCR | TAB0;
  shell.c_cflag = CS8 | CREAD | HUPCL;
  shell.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN | ECHOCTL | ECHOKE | TOSTOP;
  shell.c_cc[VMIN] = 0;
  shell.c_cc[VTIME] = 5;
  shell.c_cc[VINTR] = 3;
  const termios t = ProgramMode(shell);
  struct Flag {
    const char* name;
    tcflag_t field, bit;
    bool kept;
  };
  const Flag flags[] = {
      {"BRKINT", t.c_iflag, BRKINT, false}, {"ICRNL", t.c_iflag, ICRNL, false},   {"INLCR", t.c_iflag, INLCR, false},
      {"IGNCR", t.c_iflag, IGNCR, false},   {"IXON", t.c_iflag, IXON, false},     {"PARMRK", t.c_iflag, PARMRK, false},
      {"ISTRIP", t.c_iflag, ISTRIP, true},  {"IMAXBEL", t.c_iflag, IMAXBEL, true}, {"IUTF8", t.c_iflag, IUTF8, true},
      {"IXANY", t.c_iflag, IXANY, true},    {"OPOST", t.c_oflag, OPOST, true},    {"ONLCR", t.c_oflag, ONLCR, false},
      {"HUPCL", t.c_cflag, HUPCL, true},    {"ISIG", t.c_lflag, ISIG, false},     {"ICANON", t.c_lflag, ICANON, false},
      {"ECHO", t.c_lflag, ECHO, false},     {"ECHONL", t.c_lflag, ECHONL, false}, {"IEXTEN", t.c_lflag, IEXTEN, false},
      {"ECHOE", t.c_lflag, ECHOE, true},    {"ECHOCTL", t.c_lflag, ECHOCTL, true}, {"TOSTOP", t.c_lflag, TOSTOP, true},
  };
  for (const Flag& f : flags) EXPECT_EQ((f.field & f.bit) != 0, f.kept) << f.name;
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(t.c_cc[VINTR], 3);  // the characters stay, for the input side to recognise
}

}  // namespace
}  // namespace hs
