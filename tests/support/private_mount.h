#pragma once
// Running part of a test as root in a private mount namespace, so nothing it mounts reaches
// the host: the test re-runs its own binary under unshare with a filter naming itself, and the
// child learns from an environment variable that it is the one to do the mounting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace hs::support {

// The child's exit status when its medium cannot be set up: the parent then skips, not fails.
inline constexpr int kSkipStatus = 77;

// Where the child finds the folder to mount on.
inline constexpr const char* kMountDirEnv = "HS_TEST_MOUNT_DIR";

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs argv and returns its exit status; -1 if it did not exit normally, 127 if it could not start.
inline int RunProgram(const std::vector<std::string>& argv, const Environment& env = {}, bool quiet = true) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    if (quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In the child: gives up on this machine without failing the test.
[[noreturn]] inline void SkipFromChild(const std::string& why) {
  std::printf("skipping: %s\n", why.c_str());
  std::fflush(nullptr);
  ::_exit(kSkipStatus);
}

inline bool CanUseMountNamespace() {
  return ::geteuid() == 0 && RunProgram({"unshare", "-m", "--propagation", "private", "true"}) == 0;
}

// Re-runs the current test of this binary in a private mount namespace with `env` set, its
// output shown; returns the child's exit status.
inline int RunSelfPrivately(const Environment& env) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return RunProgram({"unshare", "-m", "--propagation", "private",
                     std::filesystem::read_symlink("/proc/self/exe").string(),
                     std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
                    env, false);
}

struct MountRun {
  std::optional<std::string> dir;  // set in the child: the folder to mount on
  std::string skip;                // set in the parent when the test cannot run here
};

// In the child, returns the folder. In the parent, runs the current test again in a private
// mount namespace and reports its outcome; the caller then returns (or skips).
inline MountRun InMountNamespace() {
  if (const char* dir = std::getenv(kMountDirEnv)) return {std::string(dir), {}};
  if (!CanUseMountNamespace()) return {std::nullopt, "needs root and a working unshare"};
  TempDir mount_point("hs_mount_");
  int status = RunSelfPrivately({{kMountDirEnv, mount_point.path()}});
  if (status == kSkipStatus) return {std::nullopt, "the medium could not be mounted"};
  EXPECT_EQ(status, 0) << "the checks inside the mount namespace failed; see the output above";
  return {};
}

// Takes every byte the medium holding `path` has left.
inline void FillMedium(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, "x", 1) > 0) {
  }
  ::close(fd);
}

}  // namespace hs::support
