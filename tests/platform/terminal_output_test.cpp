// Setting up the terminal with no descriptor to spare (ulimit -n) says so, not that TERM is wrong.
#include "platform/terminal/terminal_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/system/linux_syscalls.h"

namespace hs {
namespace {

// In a child, with only `spare` descriptors left under the limit: 0 when the message named the
// limit, 1 when it blamed TERM or said nothing, 2 when the terminal was set up after all.
int SetUpWithSpareDescriptors(int spare) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(3);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) _exit(3);
    int next = fcntl(0, F_DUPFD, 0);  // the lowest free descriptor
    close(next);
    const rlimit limit{static_cast<rlim_t>(next + spare), static_cast<rlim_t>(next + spare)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    TerminalOutput::Options o;
    o.in_fd = slave;
    o.out_fd = slave;
    o.term = "xterm";
    o.utf8 = false;
    o.getenv = [](const char* name) { return std::getenv(name); };
    o.sys = &RealSyscalls();
    try {
      TerminalOutput out(o);
    } catch (const std::runtime_error& e) {
      _exit(std::string(e.what()).find("too many open files") != std::string::npos ? 0 : 1);
    }
    _exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(TerminalOutputTest, NoDescriptorToSpareIsNamedAsSuch) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks open descriptors (a pipe to probe memory), which a limit this
  // tight denies them; the plain build runs this.
  GTEST_SKIP() << "the sanitizer run-time needs descriptors of its own";
#endif
  // The terminal's entry is the one file the set-up opens: without a descriptor for it the limit
  // is named, with one the terminal is set up.
  EXPECT_EQ(SetUpWithSpareDescriptors(0), 0) << "none to spare";
  EXPECT_EQ(SetUpWithSpareDescriptors(1), 2) << "one to spare";
}

}  // namespace
}  // namespace hs
