#pragma once
// The console on the process's terminal (or wherever its output goes).
#include <unistd.h>

#include <string>

#include "platform/system/linux_syscalls.h"
#include "platform/terminal/console.h"

namespace hs {

class TerminalConsole final : public Console {
 public:
  // Text is converted for the locale current at construction: UTF-8, or ASCII stand-ins.
  explicit TerminalConsole(int fd = STDOUT_FILENO, Syscalls& sys = RealSyscalls());

  // Clears only a terminal; redirected output gets no escape sequences.
  void Clear() override;
  // BEL, TAB, LF and CR act as they would on a PC console; every other code shows its glyph.
  void PrintLine(const std::string& cp437) override;
  void Bell() override;

 private:
  void Write(const std::string& bytes);

  Syscalls& sys_;
  int fd_;
  bool utf8_;
};

}  // namespace hs
