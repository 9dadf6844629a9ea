#pragma once
// The motor guardian of the real program, seen from outside: its process in /proc.
#include <sys/types.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/program_fixture.h"

namespace hs::e2e {

inline std::string ProcText(pid_t pid, const std::string& file) { return ReadFile("/proc/" + std::to_string(pid) + "/" + file); }

inline std::string StatusField(pid_t pid, const std::string& field) {
  std::istringstream in(ProcText(pid, "status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      std::string v = line.substr(field.size() + 1);
      v = v.substr(v.find_first_not_of(" \t"));
      return v.substr(0, v.find_last_not_of(" \t") + 1);
    }
  }
  return "";
}

inline bool Alive(pid_t pid) {
  const std::string state = StatusField(pid, "State");
  return !state.empty() && state[0] != 'Z' && state[0] != 'X';
}

// Waits for a process to end; unlike the harness's waits, it goes on after the pty has closed.
inline bool Ends(pid_t pid, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Whether the process has left the table: not even a zombie is left of it.
inline bool Reaped(pid_t pid, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!StatusField(pid, "State").empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class GuardianTest : public ProgramTest {
 protected:
  // The guardian is the program's only child.
  pid_t GuardianPid() {
    std::istringstream in(ProcText(h_->pid(), "task/" + std::to_string(h_->pid()) + "/children"));
    pid_t pid = -1;
    in >> pid;
    return pid;
  }
};

}  // namespace hs::e2e
