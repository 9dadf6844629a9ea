// What /proc and the kernel tell about a process.
#include "bench/bench.h"

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hs::bench {

// ---- process helpers -------------------------------------------------------------------

// The child's rusage once it has ended, without reaping it: the harness still reaps it, and
// waitid's raw form (unlike glibc's) hands back the zombie's resource usage.
std::optional<rusage> ZombieUsage(pid_t pid) {
  siginfo_t si{};
  rusage ru{};
  long r = syscall(SYS_waitid, P_PID, pid, &si, WEXITED | WNOHANG | WNOWAIT, &ru);
  if (r != 0 || si.si_pid != pid) return std::nullopt;
  return ru;
}

int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// CPU seconds of all threads. /proc/<pid>/task/*/sched has it to the nanosecond where the kernel
// keeps scheduler statistics; /proc/<pid>/stat only to the clock tick (10 ms), too coarse for
// 0.001 of 30 s. `fine` says which one answered.
std::optional<double> CpuSeconds(pid_t pid, bool* fine) {
  double total = 0;
  bool any = false;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::istringstream in(ReadFile(tasks + "/" + e->d_name + "/sched"));
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("se.sum_exec_runtime", 0) != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        total += std::atof(line.c_str() + colon + 1) / 1000.0;  // ms
        any = true;
      }
    }
    closedir(d);
  }
  if (any) {
    if (fine) *fine = true;
    return total;
  }
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  auto paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream f(stat.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; f >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  if (fine) *fine = false;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One field of /proc/<pid>/io ("rchar", "read_bytes").
std::optional<long long> IoField(pid_t pid, const std::string& name) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/io"));
  std::string key;
  long long value;
  while (in >> key >> value) {
    if (key == name + ":") return value;
  }
  return std::nullopt;
}

// A descendant of `parent` running `comm` (the peer behind a shell pipeline).
pid_t FindChild(pid_t parent, const std::string& comm) {
  DIR* d = opendir("/proc");
  if (!d) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(d)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string stat = ReadFile("/proc/" + std::string(e->d_name) + "/stat");
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream f(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    f >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == comm) {
      found = pid;
      break;
    }
  }
  closedir(d);
  return found;
}

std::optional<long long> Wakeups(pid_t pid) {
  long long total = 0;
  bool any = false;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return std::nullopt;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream in(ReadFile(tasks + "/" + e->d_name + "/status"));
    std::string key;
    while (in >> key) {
      if (key != "voluntary_ctxt_switches:") continue;
      long long n = 0;
      if (in >> n) total += n, any = true;
      break;
    }
  }
  closedir(d);
  if (!any) return std::nullopt;
  return total;
}

}  // namespace hs::bench
