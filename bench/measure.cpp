// Start-up, resize and view measurements.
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

// ---- the measurements ------------------------------------------------------------------

// A child that does nothing but wake once a tick for `seconds`, as a per-tick wait does: the CPU
// such a loop costs on this machine, whatever it does when awake.
pid_t StartTickLoop(int seconds) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  const long tick_ns = std::lround(kTickSeconds * 1e9);
  for (long i = 0; i < std::lround(seconds / kTickSeconds); ++i) {
    t.tv_nsec += tick_ns;
    while (t.tv_nsec >= 1000000000L) t.tv_nsec -= 1000000000L, ++t.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
  }
  _exit(0);
}

double TickLoopCpuPerSecond(pid_t pid, Clock::time_point started) {
  int st = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &st, 0, &ru) != pid) return kNaN;
  double wall = Seconds(Clock::now() - started);
  double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return cpu / wall;
}


// One launch: start-up to the drawn window, its bytes, then Esc to exit and the peak memory.
void MeasureStart(const LaunchOptions& o, const std::function<bool(const PtyHarness&)>& drawn, StartFigures& f,
                  const char* name, bool dump, Floors* floors) {
  Clock::time_point t0 = Clock::now();
  PtyHarness h(o);
  Frame fr = WaitDrawn(h, t0, 0, [&] { return drawn(h); });
  if (!fr.ok) {
    std::fprintf(stderr, "%s: window not drawn\n%s", name, h.Dump().c_str());
    return;
  }
  if (dump) Dump(name, h);
  f.start_ms.Add(fr.seconds * 1000);
  f.bytes.Add(static_cast<double>(fr.bytes));
  if (floors)
    *floors = Floors{FloorBytes(h, FloorMode::kUtf8), FloorBytes(h, FloorMode::kLineDrawing),
                     FloorBytes(h, FloorMode::kOneByte), FloorBytes(h, FloorMode::kLineDrawingRep),
                     h.Log().substr(0, fr.bytes)};
  Ending e = EscToExit(h);
  f.esc_first_ms.Add(e.first_output * 1000);
  f.esc_exit_ms.Add(e.exited * 1000);
  if (e.usage) f.maxrss_kb.Add(static_cast<double>(e.usage->ru_maxrss));
}

// One launch: the bytes of a resize from 80x25 to 100x30 once the window is drawn, up to the
// quiet spell after it; with `floor`, also the floor of the screen it left.
void MeasureResize(const LaunchOptions& o, const std::function<bool(const PtyHarness&)>& drawn, Sample& bytes,
                   const char* name, Sample* floor) {
  Clock::time_point t0 = Clock::now();
  PtyHarness h(o);
  if (!WaitDrawn(h, t0, 0, [&] { return drawn(h); }).ok) {
    std::fprintf(stderr, "%s: window not drawn\n%s", name, h.Dump().c_str());
    return;
  }
  const std::size_t before = h.TotalBytes();
  h.Resize(30, 100);
  Frame fr = WaitDrawn(h, Clock::now(), before, [&] { return h.TotalBytes() > before && drawn(h); }, 200ms);
  if (fr.ok) bytes.Add(static_cast<double>(fr.bytes));
  // The terminals differ in what they keep of a screen on a resize, so the whole of it is
  // sent again: the floor is that of the new screen drawn afresh.
  if (fr.ok && floor) floor->Add(static_cast<double>(FloorBytes(h, FloorMode::kLineDrawingRep)));
  EscToExit(h);
}



// A 100 MB log in the usual form, and one view request on it per launch.
void MeasureView(const Workdir& dir, ViewFigures& f, bool dump) {
  Clock::time_point t0 = Clock::now();
  PtyHarness h(Ours(dir));
  if (!WaitDrawn(h, t0, 0, [&] { return OurMainDrawn(h); }).ok) {
    std::fprintf(stderr, "view: main window not drawn\n%s", h.Dump().c_str());
    return;
  }
  auto r0 = IoField(h.pid(), "rchar");
  auto b0 = IoField(h.pid(), "read_bytes");
  std::size_t from = h.TotalBytes();
  Clock::time_point t1 = Clock::now();
  h.Press(Key::kF2);
  Frame fr = WaitDrawn(h, t1, from, [&] { return h.HasText("Useage Log Viewer") && h.HasText("Press Esc or [ALT + X]"); });
  if (!fr.ok) {
    std::fprintf(stderr, "view: viewer not shown\n%s", h.Dump().c_str());
    return;
  }
  if (dump) Dump("the viewer on the 100 MB log", h);
  f.ms.Add(fr.seconds * 1000);
  auto r1 = IoField(h.pid(), "rchar");
  auto b1 = IoField(h.pid(), "read_bytes");
  if (r0 && r1) f.rchar.Add(static_cast<double>(*r1 - *r0));
  if (b0 && b1) f.read_bytes.Add(static_cast<double>(*b1 - *b0));
  h.Kill(SIGTERM);
  h.WaitExit(5s);
}

void WriteBigLog(const std::string& path, long long size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto centred = [](const std::string& s) { return std::string((76 - s.size()) / 2, ' ') + s; };
  out << "\r\n" << centred("Quillworks") << "\r\n" << centred("Headsweep v1.0") << "\r\n" << centred("Useage Log")
      << "\r\n\r\n\r\nDrive  Date Cleaned         Drive Maintenance Notes\r\n" << std::string(74, '_') << "\r\n\r\n";
  std::string block;
  for (int i = 0; i < 1000; ++i) block += std::string(" ") + (i % 2 ? 'B' : 'A') + ":    June 14, 2024            Routine Maintenance\r\n";
  for (long long written = static_cast<long long>(out.tellp()); written < size; written += static_cast<long long>(block.size()))
    out << block;
}

}  // namespace hs::bench
