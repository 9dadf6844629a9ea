// The programs measured, and how their windows are recognised.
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

// ---- the programs ----------------------------------------------------------------------



std::string g_binary = HDSWEEP_BINARY;

// The options hold paths inside dir, so dir has to outlive the program started with them.
LaunchOptions Ours(const Workdir& dir, bool port_trace) {
  LaunchOptions o;
  o.path = g_binary;
  o.workdir = dir.path;
  o.env = {{"HDSWEEP_HARDWARE", "simulated"},
           {"HDSWEEP_EQUIPMENT", "0x41"},
           {"HDSWEEP_PRINTER", dir / "printer"}};
  // MeasureRun reads the steps back from this same name in the work directory, so the two must
  // change together.
  if (port_trace) o.env["HDSWEEP_PORT_TRACE"] = dir / "trace";
  return o;
}

bool OurMainDrawn(const PtyHarness& h) { return h.HasText(kKeyLine) && h.HasText("Drive B: cleaned"); }

LaunchOptions PeerMsgbox(const char* peer, bool main_size) {
  LaunchOptions o;
  o.path = peer;
  // Rows, then columns. The large size is the 20x48 that the table names in its labels.
  o.args = {"--msgbox", kPeerMessage, main_size ? "20" : "8", main_size ? "48" : "50"};
  return o;
}

bool PeerMsgboxDrawn(const PtyHarness& h, const char* peer) {
  // This compares pointers, not text, so the caller has to pass the kDialog constant itself for
  // dialog's button to be looked for.
  return h.HasText(kPeerMessage) && h.HasText(peer == kDialog ? "<  OK  >" : "<Ok>");
}

// A gauge fed one percentage a second, as a script would drive it for an n-second run.
LaunchOptions PeerGauge(const char* peer, int n) {
  // For n = 4 this feeds 0, 25, 50, 75 and 100: n + 1 values with n sleeps, none after the last. n
  // must be at least 1, as the shell divides by it.
  std::string script = "i=0; while [ $i -le " + std::to_string(n) + " ]; do echo $((i*100/" + std::to_string(n) +
                       ")); [ $i -lt " + std::to_string(n) + " ] && sleep 1; i=$((i+1)); done | " + peer +
                       " --gauge 'Cleaning drive A' 10 60 0";
  return PtyHarness::Shell(script);
}

void Dump(const char* what, const PtyHarness& h) {
  std::fprintf(stderr, "---- %s ----\n%s", what, h.Dump().c_str());
}

std::string Printable(const std::string& bytes) {
  std::string s;
  // Read as unsigned, so that bytes from 0x80 up are not negative and taken for control
  // characters. They pass unchanged, which keeps UTF-8 readable, while 0x07 becomes \x07.
  for (unsigned char c : bytes) {
    if (c == 0x1b) s += "\\e";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else s.push_back(static_cast<char>(c));
  }
  return s;
}

}  // namespace hs::bench
