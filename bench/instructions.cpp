// User-space instructions per second of a cleaning run, counted by callgrind: two runs of
// different lengths, counting only inside the run's loop, so start-up, the interval keys and the
// run's first frame cancel out in the difference.
#include "bench/bench.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace hs::bench {

namespace {

constexpr const char* kValgrind = "/usr/bin/valgrind";

// The instructions callgrind counted inside the run's loop, or NaN.
double RunInstructions(int interval) {
  Workdir dir;
  LaunchOptions o = Ours(dir);
  o.path = kValgrind;
  o.args = {"--tool=callgrind", "--collect-atstart=no", "--toggle-collect=hs::RunCleaning*",
            "--callgrind-out-file=" + (dir / "callgrind.out"), g_binary};
  PtyHarness h(o);
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "instructions: %s\n%s", what, h.Dump().c_str());
    return kNaN;
  };
  if (!h.WaitFor([&] { return OurMainDrawn(h); }, 60s)) return fail("main window not drawn");
  h.Alt('a');
  if (!h.WaitForText("Ready to Clean drive", 30s)) return fail("no cleaning prompt");
  h.Press(Key::kEnter);
  if (!h.WaitForText("Total Time: 30 Seconds", 30s)) return fail("no progress window");
  h.Press(Key::kTab);
  h.Press(Key::kTab);
  for (int i = interval; i < 30; ++i) h.Press(Key::kUp);
  if (!h.WaitForText("Total Time: " + std::to_string(interval) + " Seconds", 30s)) return fail("interval not set");
  h.WaitQuiet(200ms, 10s);
  h.Alt('c');
  if (!h.WaitForText("Log Note", std::chrono::seconds(interval + 60))) return fail("no Log Note window");
  h.Press(Key::kEnter);
  if (!h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText(kKeyLine); }, 30s)) return fail("note not saved");
  h.Press(Key::kEsc);
  h.WaitExit(60s);
  const std::string out = ReadFile(dir / "callgrind.out");
  // HS_BENCH_PROFILES=DIR keeps each run's profile there, for callgrind_annotate.
  if (const char* keep = std::getenv("HS_BENCH_PROFILES"))
    std::filesystem::copy_file(dir / "callgrind.out", std::string(keep) + "/callgrind." + std::to_string(interval) + ".out",
                               std::filesystem::copy_options::overwrite_existing);
  for (const char* key : {"\nsummary: ", "\ntotals: "}) {
    const std::size_t at = out.find(key);
    if (at != std::string::npos) return std::strtod(out.c_str() + at + std::string(key).size(), nullptr);
  }
  return fail("no totals in callgrind's output");
}

}  // namespace

double InstructionsPerSecond(int short_run, int long_run) {
  if (!Executable(kValgrind)) return kNaN;
  const double a = RunInstructions(short_run), b = RunInstructions(long_run);
  return (b - a) / (long_run - short_run);
}

}  // namespace hs::bench
