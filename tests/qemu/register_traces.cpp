#include "qemu/register_traces.h"

#include <cstdio>
#include <regex>

namespace hs::qemu {

// The motor's on and off times, from register writes: only changes of the motor bits count.
std::vector<Step> Steps(const std::vector<Write>& writes) {
  std::vector<Step> steps;
  unsigned motors = 0;
  for (const Write& w : writes) {
    unsigned m = w.value & 0xF0;
    if (m == motors) continue;
    if (motors) steps.back().off = w.t;
    if (m) steps.push_back({w.t, -1, w.value});
    motors = m;
  }
  return steps;
}

// The program's writes: write-port lines and motor-off lines.
std::vector<Write> ProgramWrites(const std::vector<std::string>& trace) {
  std::vector<Write> out;
  for (const auto& l : trace) {
    double t;
    char op[32];
    unsigned where, value;
    if (std::sscanf(l.c_str(), "%lf %31s %x %x", &t, op, &where, &value) != 4) continue;
    if (std::string(op) == "write-port" || std::string(op) == "motor-off") out.push_back({t, value});
  }
  return out;
}

// When each countdown was written (a step's start, as the program counts it).
std::vector<double> CountdownStarts(const std::vector<std::string>& trace) {
  std::vector<double> out;
  for (const auto& l : trace) {
    double t;
    unsigned value;
    if (std::sscanf(l.c_str(), "%lf write-mem 00440 %x", &t, &value) == 2 && value) out.push_back(t);
  }
  return out;
}

// QEMU's writes between the marker `id` (written to 0x3F3) and the next marker.
QemuSegment Segment(const std::vector<std::string>& log, int id) {
  static const std::regex re(R"(@([0-9]+\.[0-9]+):fdc_ioport_write write reg 0x([0-9a-f]+) val 0x([0-9a-f]+))");
  QemuSegment s;
  bool in = false;
  for (const auto& l : log) {
    std::smatch m;
    if (!std::regex_search(l, m, re)) continue;
    double t = std::stod(m[1]);
    unsigned reg = std::stoul(m[2], nullptr, 16), val = std::stoul(m[3], nullptr, 16);
    if (reg == 3) {
      in = static_cast<int>(val) == id;
      continue;
    }
    if (!in) continue;
    const std::string what = "reg " + std::string(m[2]) + " val " + std::string(m[3]);
    if (reg == 2) {
      s.dor.push_back({t, val});
      if (!(val & 0x04)) s.commands.push_back(what + " (reset)");
    } else if (reg == 7) {
      ++s.rate_writes;
    } else {
      s.commands.push_back(what);
    }
  }
  return s;
}

}  // namespace hs::qemu
