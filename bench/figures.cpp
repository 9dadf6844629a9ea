// Figures and the table they go in.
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

// A file that can't be opened gives an empty string, just as an empty one does, so callers must
// treat no content as failure: RunInstructions then finds neither total and returns NaN.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Executable(const char* path) { return access(path, X_OK) == 0; }

std::string Num(double x, int decimals) {
  // NaN stands for a figure that was not measured, and it passes through the arithmetic to end
  // here as a dash.
  if (std::isnan(x)) return "—";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

// "median (min–max, n=N)"
std::string Cell(const Sample& s, int decimals) {
  // Without this, an empty sample would print as a dash for each of its three figures and n=0.
  if (s.empty()) return "—";
  // With one decimal, samples 3, 1, 2 and 10 give "2.5 (1.0–10.0, n=4)".
  return Num(s.Median(), decimals) + " (" + Num(s.Min(), decimals) + "–" + Num(s.Max(), decimals) +
         ", n=" + std::to_string(s.v.size()) + ")";
}

std::string Ratio(double ours, double peer) {
  // A zero peer would otherwise print as inf or nan.
  if (std::isnan(ours) || std::isnan(peer) || peer == 0) return "—";
  return Num(ours / peer, 2) + "×";
}


// ---- the table -------------------------------------------------------------------------


std::string Met(bool ok, bool known) { return known ? (ok ? "yes" : "**no**") : "—"; }

void Print(const std::vector<Row>& rows) {
  std::printf("| figure | Headsweep | dialog | whiptail | ÷ dialog | ÷ whiptail | goal | met |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  // Fields go out unescaped in the header's order, so a "|" inside one would shift the columns
  // after it.
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.ours.c_str(), r.dialog.c_str(),
                r.whiptail.c_str(), r.r_dialog.c_str(), r.r_whiptail.c_str(), r.goal.c_str(), r.met.c_str());
}

}  // namespace hs::bench
