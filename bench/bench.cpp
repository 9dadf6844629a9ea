// Headsweep against dialog and whiptail, each in a real 80x25 pty (xterm-256color, C.UTF-8):
// start-up, first-frame bytes against their floors, resize bytes, progress-update bytes, Esc
// latency, CPU and wake-ups, step lengths, peak memory and the view request on a 100 MB log.
// Prints one markdown table.
//
//   hs_bench [--quick] [--runs N] [--long-runs N] [--interval S] [--binary PATH] [--dump] [--instructions]
// --instructions counts only the instructions per second of a run, under callgrind.
//
// Timings are only comparable within one run of this program on one machine; the peers run
// interleaved with Headsweep so that load changes hit all three alike.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"

using namespace hs::bench;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: hs_bench [--quick] [--runs N] [--long-runs N] [--interval S] [--binary PATH] [--dump] [--instructions]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](int& out) {
      if (i + 1 >= argc) return false;
      out = std::atoi(argv[++i]);
      return out > 0;
    };
    if (a == "--quick") {
      opt.quick = true;
      opt.runs = 3;
      opt.long_runs = 1;
      opt.interval = 5;
    } else if (a == "--binary") {
      if (i + 1 >= argc) return Usage();
      g_binary = std::filesystem::absolute(argv[++i]).string();
    } else if (a == "--instructions") {
      opt.instructions_only = true;
    } else if (a == "--dump") {
      opt.dump = true;
    } else if (a == "--runs") {
      if (!value(opt.runs)) return Usage();
    } else if (a == "--long-runs") {
      // 0 leaves the whole cleaning runs out.
      if (i + 1 >= argc) return Usage();
      opt.long_runs = std::atoi(argv[++i]);
    } else if (a == "--interval") {
      if (!value(opt.interval) || opt.interval > 30) return Usage();
    } else {
      return Usage();
    }
  }
  signal(SIGPIPE, SIG_IGN);
  if (opt.instructions_only) {
    std::printf("user-space instructions per second of a run (callgrind): %.0f\n", InstructionsPerSecond(5, 15));
    return 0;
  }
  const bool have_dialog = Executable(kDialog), have_whiptail = Executable(kWhiptail);
  if (!have_dialog || !have_whiptail) std::fprintf(stderr, "hs_bench: dialog or whiptail missing; run bench/setup.sh\n");

  // Start-up, first frame, Esc and memory: the three programs in turn, run after run.
  // Ours as xterm-256color gets it (single lines through the line-drawing set) and in UTF-8 only;
  // the peers' one-line message box and the same box at our main window's size.
  Figures fig;
  StartFigures &ours = fig.ours, &ours_utf8 = fig.ours_utf8, &dlg = fig.dlg, &wht = fig.wht;
  StartFigures &dlg_main = fig.dlg_main, &wht_main = fig.wht_main, &reference = fig.reference;
  Floors& floors = fig.floors;
  for (int r = 0; r < opt.runs; ++r) {
    std::fprintf(stderr, "start-up run %d/%d\n", r + 1, opt.runs);
    {
      Workdir dir;
      MeasureStart(Ours(dir), OurMainDrawn, ours, "Headsweep", opt.dump && r == 0, r == 0 ? &floors : nullptr);
    }
    if (!floors.frame.empty()) MeasureReferenceStart(floors.frame, reference, false);
    {
      Workdir dir;
      LaunchOptions o = Ours(dir);
      o.env["NCURSES_NO_UTF8_ACS"] = "1";
      MeasureStart(o, OurMainDrawn, ours_utf8, "Headsweep in UTF-8 only", false);
    }
    for (bool main_size : {false, true}) {
      if (have_dialog)
        MeasureStart(PeerMsgbox(kDialog, main_size), [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kDialog); },
                     main_size ? dlg_main : dlg, "dialog", opt.dump && r == 0);
      if (have_whiptail)
        MeasureStart(PeerMsgbox(kWhiptail, main_size),
                     [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kWhiptail); }, main_size ? wht_main : wht,
                     "whiptail", opt.dump && r == 0);
    }
  }

  // A resize, each program in turn.
  Sample &resize_ours = fig.resize_ours, &resize_floor = fig.resize_floor, &resize_dlg = fig.resize_dlg;
  Sample &resize_wht = fig.resize_wht, &resize_dlg_main = fig.resize_dlg_main, &resize_wht_main = fig.resize_wht_main;
  for (int r = 0; r < opt.runs; ++r) {
    std::fprintf(stderr, "resize run %d/%d\n", r + 1, opt.runs);
    {
      Workdir dir;
      MeasureResize(Ours(dir), OurMainDrawn, resize_ours, "Headsweep", &resize_floor);
    }
    for (bool main_size : {false, true}) {
      if (have_dialog)
        MeasureResize(PeerMsgbox(kDialog, main_size), [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kDialog); },
                      main_size ? resize_dlg_main : resize_dlg, "dialog");
      if (have_whiptail)
        MeasureResize(PeerMsgbox(kWhiptail, main_size),
                      [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kWhiptail); },
                      main_size ? resize_wht_main : resize_wht, "whiptail");
    }
  }

  // The view request on a 100 MB log.
  ViewFigures& view = fig.view;
  {
    Workdir dir;
    WriteBigLog(dir / "hdsweep.log", 100LL * 1000 * 1000);
    view.log_size = static_cast<long long>(std::filesystem::file_size(dir / "hdsweep.log"));
    for (int r = 0; r < opt.runs; ++r) {
      std::fprintf(stderr, "view run %d/%d\n", r + 1, opt.runs);
      MeasureView(dir, view, opt.dump && r == 0);
    }
  }

  // Whole cleaning runs, with the peers' gauges alongside.
  RunFigures& run = fig.run;
  std::map<std::string, RunFigures>& peer_runs = fig.peer_runs;
  std::map<std::string, Sample>&peer_cpu = fig.peer_cpu, &peer_wakeups = fig.peer_wakeups;
  Sample& reference_cpu = fig.reference_cpu;
  for (int r = 0; r < opt.long_runs; ++r) {
    std::fprintf(stderr, "%d-second run %d/%d\n", opt.interval, r + 1, opt.long_runs);
    MeasureRun(opt, run, peer_runs, peer_cpu, peer_wakeups, opt.dump && r == 0, false);
    if (!run.median_update.empty()) {
      reference_cpu.Add(ReferenceCpuPerSecond(run.median_update, opt.interval, false));
      fig.guarded_reference_cpu.Add(ReferenceCpuPerSecond(run.median_update, opt.interval, true));
    }
    std::fprintf(stderr, "%d-second run %d/%d with the port trace\n", opt.interval, r + 1, opt.long_runs);
    MeasureRun(opt, run, peer_runs, peer_cpu, peer_wakeups, false, true);
  }
  std::fprintf(stderr, "instructions under callgrind\n");
  fig.instructions = InstructionsPerSecond(5, 15);

  Print(Table(fig));
  std::printf("\n%d runs each for start-up, Esc, memory and the view request. The update and CPU figures come "
              "from %d cleaning run(s) of %d s%s without the port trace, as users run the program, with the peers' "
              "gauges fed one percentage a second alongside; the step lengths from as many runs again with the port "
              "trace on. The updates leave out the run's first frame and its last (100%% with the Log Note window), "
              "the peers' their first frame and their exit.\n",
              opt.runs, opt.long_runs, opt.interval,
              opt.long_runs < opt.runs ? " (fewer repetitions than the other figures, as each takes the whole interval)" : "");
  if (opt.dump && !run.largest_update.empty())
    std::fprintf(stderr, "largest update: %s\n", Printable(run.largest_update).c_str());
  return 0;
}

