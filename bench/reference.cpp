// The limits a run is compared with, measured in the same run of the benchmark: two minimal
// programs doing only what the figure needs (reference_main.c).
//  - The first-frame reference puts the terminal in raw mode and writes the bytes of our first
//    frame in one write, then waits for a key: the floor for start-up and memory.
//  - The update reference does one poll of the terminal and one write of an update's bytes a
//    second: the floor for CPU per second of a run. Its guarded form adds the two calls a second
//    that a motor guarded by another process costs (its count of motor-offs read, the next
//    expiry set), with a guardian of its own: the floor for a run that keeps its guardian.
#include "bench/bench.h"

#include <cstdio>
#include <string>

namespace hs::bench {

std::string g_reference = HDSWEEP_REFERENCE;

namespace {

LaunchOptions Reference(const char* mode, const std::string& bytes_file, int seconds = 0) {
  LaunchOptions o;
  o.path = g_reference;
  o.args = {mode, bytes_file};
  if (seconds) o.args.push_back(std::to_string(seconds));
  return o;
}

}  // namespace

void MeasureReferenceStart(const std::string& frame, StartFigures& f, bool dump) {
  Workdir dir;
  {
    std::FILE* out = std::fopen((dir / "frame").c_str(), "wb");
    if (!out) return;
    std::fwrite(frame.data(), 1, frame.size(), out);
    std::fclose(out);
  }
  MeasureStart(Reference("frame", dir / "frame"), OurMainDrawn, f, "first-frame reference", dump);
}

double ReferenceCpuPerSecond(const std::string& update, int seconds, bool guarded) {
  Workdir dir;
  {
    std::FILE* out = std::fopen((dir / "update").c_str(), "wb");
    if (!out) return kNaN;
    std::fwrite(update.data(), 1, update.size(), out);
    std::fclose(out);
  }
  PtyHarness h(Reference(guarded ? "guarded" : "run", dir / "update", seconds + 2));
  // From the first update to the last but one, as for the program.
  h.WaitFor([&] { return h.TotalBytes() > 0; }, 5s);
  const std::optional<double> cpu0 = CpuSeconds(h.pid());
  const Clock::time_point t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::seconds(seconds)) h.Pump(100ms);
  const std::optional<double> cpu1 = CpuSeconds(h.pid());
  const double wall = Seconds(Clock::now() - t0);
  h.Press(Key::kEsc);
  h.WaitExit(5s);
  return cpu0 && cpu1 ? (*cpu1 - *cpu0) / wall : kNaN;
}

}  // namespace hs::bench
