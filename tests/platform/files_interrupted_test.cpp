// A call that keeps failing with EINTR gives up once a terminating signal is pending. In a child,
// which installs the program's handlers; before that it would retry for ever (here: 1000 times).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include "platform/system/errors.h"
#include "platform/system/signals.h"
#include "platform/files_fixture.h"
#include "replace_fixture.h"

namespace hs {
namespace {

using Call = ScriptedFileSyscalls::Call;

int InterruptedCallEnds(const std::function<void(FileServices&, ScriptedFileSyscalls&)>& call, Call which) {
  pid_t pid = fork();
  if (pid == 0) {
    InstallSignalHandlers();
    support::TempDir dir;
    ScriptedFileSyscalls sys;
    PosixFileServices files(dir.path(), sys);
    WriteRaw(dir / "HDSWEEP.LOG", "line\r\n");
    int n = 0;
    sys.on_failure = [&](Call) {
      if (++n == 3) raise(SIGTERM);
    };
    sys.Fail(which, EINTR, 1000);
    try {
      call(files, sys);
    } catch (const DosError& e) {
      _exit(PendingSignal() == SIGTERM && n == 3 ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(InterruptedCallTest, GivesUpWhenTheProgramIsEnding) {
  struct Case {
    const char* what;
    Call call;
    std::function<void(FileServices&, ScriptedFileSyscalls&)> run;
  };
  const Case cases[] = {
      {"read", Call::kRead, [](FileServices& f, ScriptedFileSyscalls&) { f.Open("HDSWEEP.LOG", OpenMode::kInput)->ReadLine(); }},
      {"write", Call::kWrite,
       [](FileServices& f, ScriptedFileSyscalls&) { f.Open("HDSWEEP.LOG", OpenMode::kAppend)->WriteLine("x"); }},
      {"sync", Call::kFsync, [](FileServices& f, ScriptedFileSyscalls&) { f.ReplaceFile("HDSWEEP.INI", kNew); }},
  };
  for (const Case& c : cases) EXPECT_EQ(InterruptedCallEnds(c.run, c.call), 0) << c.what;
}

}  // namespace
}  // namespace hs
