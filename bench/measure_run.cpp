// Whole cleaning runs side by side with the peers' gauges.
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

// Bytes of the bursts between the first (the run starting / the first frame) and the last (the
// run ending / the peer leaving).
void AddUpdates(const Recorder& r, RunFigures& f, const PtyHarness& h, bool floors = false) {
  auto bursts = r.Bursts();
  // The first and last bursts are left out, so fewer than three bursts leave nothing to measure.
  if (floors && bursts.size() > 2) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (std::size_t i = 1; i + 1 < bursts.size(); ++i) spans.emplace_back(bursts[i].begin, bursts[i].end);
    const std::vector<std::size_t> fl = UpdateFloors(h.Log(), spans, h.rows(), h.cols());
    for (std::size_t i = 0; i < fl.size(); ++i) {
      f.update_floor.Add(static_cast<double>(fl[i]));
      // spans starts at burst 1, so floor i belongs to burst i + 1. A floor of zero stays in
      // update_floor but gives no ratio, as it would be a division by zero.
      if (fl[i] > 0) f.update_ratio.Add(static_cast<double>(bursts[i + 1].bytes) / static_cast<double>(fl[i]));
    }
  }
  // Starts afresh with each call, so largest_update ends up as the largest of the latest run that
  // had an update, while update_max gains one sample per run.
  double biggest = 0;
  for (std::size_t i = 1; i + 1 < bursts.size(); ++i) {
    f.update_bytes.Add(static_cast<double>(bursts[i].bytes));
    if (static_cast<double>(bursts[i].bytes) > biggest) {
      biggest = static_cast<double>(bursts[i].bytes);
      f.largest_update = h.Log().substr(bursts[i].begin, bursts[i].end - bursts[i].begin);
    }
  }
  if (biggest > 0) f.update_max.Add(biggest);
  if (bursts.size() > 2) {
    // A copy is sorted so that bursts keeps its order in time. The pick is a real burst, since its
    // bytes are wanted and not just a size: of four middle bursts it takes index 2, the third
    // smallest.
    std::vector<Recorder::Burst> middle(bursts.begin() + 1, bursts.end() - 1);
    std::sort(middle.begin(), middle.end(), [](const auto& a, const auto& b) { return a.bytes < b.bytes; });
    const Recorder::Burst& m = middle[middle.size() / 2];
    f.median_update = h.Log().substr(m.begin, m.end - m.begin);
  }
}

// Each step of a port trace: the countdown written, to the motor-off it causes.
void AddSteps(const std::string& text, RunFigures& ours) {
  std::istringstream trace(text);
  std::string line;
  // NaN stands for no countdown pending. A motor-off met in that state is not a step and is passed
  // over.
  double started = kNaN;
  while (std::getline(trace, line)) {
    std::istringstream f(line);
    double t;
    std::string what;
    f >> t >> what;
    // A second write before the motor-off moves the start, so a step is measured from the last
    // countdown written.
    if (what == "write-mem") started = t;
    if (what == "motor-off" && !std::isnan(started)) {
      double ticks = (t - started) / kTickSeconds;
      ours.step_ticks.Add(ticks);
      ++ours.steps;
      // The sample keeps the exact length, while the verdict uses the rounded one: 17.4 counts as
      // 17 and passes, 18.6 becomes 19 and is counted outside.
      long whole = std::lround(ticks);
      if (whole < 17 || whole > 18) ++ours.steps_outside;
      started = kNaN;
    }
  }
}

// A peer's gauge while it runs beside ours. The harness lives on the heap so that the address rec
// was built on stays the same when the struct moves into the vector; rec is declared after h and
// is therefore destroyed before it.
struct PeerRun {
  const char* peer;
  std::unique_ptr<PtyHarness> h;
  std::unique_ptr<Recorder> rec;
  // The harness's own pid is the shell that feeds the gauge, so the peer is looked up by name
  // among the shell's children; -1 until it is found.
  pid_t child = -1;
  // CPU samples taken as each chunk arrived: (time, cpu seconds).
  std::vector<std::pair<double, double>> cpu;
  std::vector<std::pair<double, double>> wakeups;  // (time, voluntary context switches)
  bool done = false;
};

// One whole run of Headsweep's progress window (interval n), side by side with each peer's gauge
// fed for n seconds. They run at once to keep the benchmark short: all of them sleep nearly all
// the time, so they do not compete for a core.
void MeasureRun(const Options& opt, RunFigures& ours, std::map<std::string, RunFigures>& peers,
                std::map<std::string, Sample>& peer_cpu, std::map<std::string, Sample>& peer_wakeups, bool dump,
                bool traced) {
  Workdir dir;
  PtyHarness h(Ours(dir, traced));
  auto fail = [&](const char* what) { std::fprintf(stderr, "run: %s\n%s", what, h.Dump().c_str()); };
  if (!WaitDrawn(h, Clock::now(), 0, [&] { return OurMainDrawn(h); }).ok) return fail("main window not drawn");
  h.Alt('a');
  if (!h.WaitForText("Ready to Clean drive")) return fail("no cleaning prompt");
  h.Press(Key::kEnter);
  if (!h.WaitForText("Total Time: 30 Seconds")) return fail("no progress window");
  h.Press(Key::kTab);
  h.Press(Key::kTab);
  // The window opens at 30 seconds and one Up takes off one second, so an interval of 12 needs 18
  // presses. An interval above 30 sends none and ends at the check below.
  for (int i = opt.interval; i < 30; ++i) h.Press(Key::kUp);
  if (!h.WaitForText("Total Time: " + std::to_string(opt.interval) + " Seconds")) return fail("interval not set");
  // Lets the drawing of the set-up settle before the recorder is made, so that it does not count
  // as part of the run.
  h.WaitQuiet(100ms, 5s);

  std::vector<PeerRun> runs;
  for (const char* peer : {kDialog, kWhiptail}) {
    // A traced run returns before the peers' figures are read, so it starts no peers.
    if (traced || !Executable(peer)) continue;
    PeerRun p;
    p.peer = peer;
    p.h = std::make_unique<PtyHarness>(PeerGauge(peer, opt.interval));
    p.rec = std::make_unique<Recorder>(*p.h);
    runs.push_back(std::move(p));
  }

  Recorder rec(h);
  Clock::time_point loop_start = Clock::now();
  pid_t loop = traced ? -1 : StartTickLoop(opt.interval);
  // The name has 14 characters and so fits the 15 that the kernel keeps of a process name;
  // FindChild compares it whole. Without a guardian its CPU figure simply gets no sample.
  const pid_t guardian = FindChild(h.pid(), "hs-motor-guard");
  std::optional<double> guardian0 = guardian > 0 ? CpuSeconds(guardian) : std::nullopt, guardian1;
  bool fine = true;
  // The counters are read just before the key that starts the run, so that their growth up to the
  // Log Note window is the cost of the run alone.
  std::optional<double> cpu0 = CpuSeconds(h.pid(), &fine);
  std::optional<long long> wake0 = Wakeups(h.pid()), wake1;
  Clock::time_point t0 = Clock::now();
  h.Alt('c');
  std::optional<double> cpu1;
  Clock::time_point t1;
  auto deadline = t0 + std::chrono::seconds(opt.interval + 20);
  bool ours_done = false;
  while (Clock::now() < deadline) {
    rec.Poll();
    // Read once, in the first pass that sees the note. Later passes may still wait for peers, and
    // that time must not enter our figures.
    if (!ours_done && h.HasText("Log Note")) {
      cpu1 = CpuSeconds(h.pid());
      if (guardian > 0) guardian1 = CpuSeconds(guardian);
      wake1 = Wakeups(h.pid());
      t1 = Clock::now();
      ours_done = true;
    }
    bool all = ours_done;
    for (PeerRun& p : runs) {
      if (p.done) continue;
      p.rec->Poll();
      // Tried again in each pass until found, as the shell may not have started the peer yet. The
      // name is what follows the last slash; without a slash, rfind's npos plus one is 0 and the
      // whole string is used.
      if (p.child < 0) p.child = FindChild(p.h->pid(), std::string(p.peer).substr(std::string(p.peer).rfind('/') + 1));
      if (!p.rec->chunks.empty() && p.child > 0) {
        auto& last = p.rec->chunks.back();
        // The time of the last chunk serves as the key: a pass without new output adds no further
        // CPU sample.
        if (p.cpu.empty() || p.cpu.back().first != last.t) {
          if (auto c = CpuSeconds(p.child)) p.cpu.emplace_back(last.t, *c);
          if (auto w = Wakeups(p.child)) p.wakeups.emplace_back(last.t, static_cast<double>(*w));
        }
      }
      if (!p.h->Running()) {
        p.h->WaitExit(1s);
        p.done = true;
      }
      all = all && p.done;
    }
    if (all) break;
    // A pause of 2 ms between passes, so that the benchmark does not keep a core busy beside the
    // programs it measures.
    timespec ts{0, 2000000};
    nanosleep(&ts, nullptr);
  }
  if (loop > 0) ours.tick_loop_cpu.Add(TickLoopCpuPerSecond(loop, loop_start));
  if (!ours_done) return fail("no Log Note window");
  if (traced) {
    if (cpu0 && cpu1) ours.cpu_traced.Add((*cpu1 - *cpu0) / Seconds(t1 - t0));
    h.Press(Key::kEnter);
    if (!h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText(kKeyLine); })) return fail("note not saved");
    h.WaitQuiet(100ms, 5s);
    EscToExit(h);
    // Read after the exit, when the program has no more steps to write.
    AddSteps(ReadFile(dir / "trace"), ours);
    return;
  }
  if (dump) Dump("Headsweep at the end of a run", h);
  AddUpdates(rec, ours, h, true);
  if (dump) {
    for (const auto& b : rec.Bursts())
      std::fprintf(stderr, "update at %.3f s, %zu bytes: %s\n", b.t, b.bytes,
                   Printable(h.Log().substr(b.begin, b.end - b.begin)).c_str());
  }
  if (cpu0 && cpu1) ours.cpu_per_second.Add((*cpu1 - *cpu0) / Seconds(t1 - t0));
  if (guardian0 && guardian1) ours.guardian_cpu.Add((*guardian1 - *guardian0) / Seconds(t1 - t0));
  if (wake0 && wake1) ours.wakeups_per_second.Add(static_cast<double>(*wake1 - *wake0) / Seconds(t1 - t0));
  // One reading that fell back to clock ticks marks the figure as coarse for the whole benchmark.
  ours.fine_cpu = ours.fine_cpu && fine;

  for (PeerRun& p : runs) {
    RunFigures& f = peers[p.peer];
    AddUpdates(*p.rec, f, *p.h);
    // CPU and wake-ups between the first update and the last one, while the peer was surely alive.
    auto bursts = p.rec->Bursts();
    // Three bursts are the fewest for which the second and the last but one exist. With 32 bursts
    // the span goes from index 1 to index 30.
    if (bursts.size() >= 3) {
      const double from = bursts[1].t, to = bursts[bursts.size() - 2].t;
      // The rate of a counter between the samples nearest those two updates.
      auto rate = [&](const std::vector<std::pair<double, double>>& samples, Sample& out) {
        // a becomes the last sample up to the first update, b the last one up to 0.2 s past the
        // final update, as a sample bears the time of its chunk and may fall slightly after the
        // burst's.
        std::optional<std::pair<double, double>> a, b;
        for (auto& s : samples) {
          if (s.first <= from) a = s;
          if (s.first <= to + 0.2) b = s;
        }
        // Two distinct times are needed, or the division would be by zero. CPU of 0.010 s at 1 s
        // and 0.038 s at 29 s gives 0.028 / 28 = 0.001.
        if (a && b && b->first > a->first) out.Add((b->second - a->second) / (b->first - a->first));
      };
      rate(p.cpu, peer_cpu[p.peer]);
      rate(p.wakeups, peer_wakeups[p.peer]);
    }
  }

  // The note as offered, then leave; the peak memory after a whole run.
  h.Press(Key::kEnter);
  if (!h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText(kKeyLine); })) return fail("note not saved");
  h.WaitQuiet(100ms, 5s);
  Ending e = EscToExit(h);
  // ru_maxrss is the peak over the whole life of the process, so reading it at the end covers the
  // run.
  if (e.usage) ours.maxrss_kb.Add(static_cast<double>(e.usage->ru_maxrss));
}

}  // namespace hs::bench
