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
  StartFigures ours, ours_utf8, dlg, wht, dlg_main, wht_main, reference;
  Floors floors;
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
  Sample resize_ours, resize_floor, resize_dlg, resize_wht, resize_dlg_main, resize_wht_main;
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
  ViewFigures view;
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
  RunFigures run;
  std::map<std::string, RunFigures> peer_runs;
  std::map<std::string, Sample> peer_cpu, peer_wakeups;
  Sample reference_cpu;
  for (int r = 0; r < opt.long_runs; ++r) {
    std::fprintf(stderr, "%d-second run %d/%d\n", opt.interval, r + 1, opt.long_runs);
    MeasureRun(opt, run, peer_runs, peer_cpu, peer_wakeups, opt.dump && r == 0, false);
    if (!run.median_update.empty()) reference_cpu.Add(ReferenceCpuPerSecond(run.median_update, opt.interval));
    std::fprintf(stderr, "%d-second run %d/%d with the port trace\n", opt.interval, r + 1, opt.long_runs);
    MeasureRun(opt, run, peer_runs, peer_cpu, peer_wakeups, false, true);
  }
  std::fprintf(stderr, "instructions under callgrind\n");
  const double instructions = InstructionsPerSecond(5, 15);

  // ---- the table ----
  std::vector<Row> rows;
  auto peer_cells = [&](Row& row, const Sample& ours_s, const Sample& d, const Sample& w, int decimals) {
    row.dialog = Cell(d, decimals);
    row.whiptail = Cell(w, decimals);
    row.r_dialog = Ratio(ours_s.Median(), d.Median());
    row.r_whiptail = Ratio(ours_s.Median(), w.Median());
  };
  // The same figure against the peers' box at our main window's size.
  auto main_size_row = [&](const std::string& figure, const Sample& ours_s, const Sample& d, const Sample& w,
                           int decimals) {
    Row m{figure + ", peers' msgbox at 20x48", ""};
    peer_cells(m, ours_s, d, w, decimals);
    rows.push_back(m);
  };
  {
    Row r{"start to window drawn, from exec (ms; msgbox for the peers)", Cell(ours.start_ms, 1)};
    peer_cells(r, ours.start_ms, dlg.start_ms, wht.start_ms, 1);
    const double ref = reference.start_ms.Median();
    r.goal = "≤ 0.7× dialog, ≤ 1.5× the reference (" + Ratio(ours.start_ms.Median(), ref) + ")";
    r.met = Met(ours.start_ms.Median() <= 0.7 * dlg.start_ms.Median() && ours.start_ms.Median() <= 1.5 * ref,
                !ours.start_ms.empty() && !dlg.start_ms.empty() && !reference.start_ms.empty());
    rows.push_back(r);
    Row f{"reference: raw mode and our first frame in one write, from exec (ms)", Cell(reference.start_ms, 1)};
    rows.push_back(f);
    main_size_row("start to window drawn", ours.start_ms, dlg_main.start_ms, wht_main.start_ms, 1);
  }
  {
    const double fl = static_cast<double>(floors.line_drawing), fu = static_cast<double>(floors.utf8);
    const double fb = static_cast<double>(floors.one_byte);
    Row r{"bytes of that first frame (single lines through the line-drawing set)", Cell(ours.bytes, 0)};
    peer_cells(r, ours.bytes, dlg.bytes, wht.bytes, 0);
    r.goal = "≤ 1.2× its floor";
    r.met = Met(ours.bytes.Median() <= 1.2 * fl, !ours.bytes.empty() && floors.line_drawing > 0);
    rows.push_back(r);
    main_size_row("bytes of that first frame", ours.bytes, dlg_main.bytes, wht_main.bytes, 0);
    Row u8{"bytes of the first frame in UTF-8 only (NCURSES_NO_UTF8_ACS=1)", Cell(ours_utf8.bytes, 0)};
    peer_cells(u8, ours_utf8.bytes, dlg.bytes, wht.bytes, 0);
    u8.goal = "≤ 1.2× its floor";
    u8.met = Met(ours_utf8.bytes.Median() <= 1.2 * fu, !ours_utf8.bytes.empty() && floors.utf8 > 0);
    rows.push_back(u8);
    Row l{"floor of our first frame, line drawing (bytes)", std::to_string(floors.line_drawing)};
    l.goal = "frame ÷ floor: " + Ratio(ours.bytes.Median(), fl);
    rows.push_back(l);
    Row u{"floor of our first frame, UTF-8 (bytes)", std::to_string(floors.utf8)};
    u.goal = "frame ÷ floor: " + Ratio(ours_utf8.bytes.Median(), fu);
    rows.push_back(u);
    const double fr = static_cast<double>(floors.line_drawing_rep);
    Row rp{"floor of our first frame, line drawing and REP (bytes)", std::to_string(floors.line_drawing_rep)};
    rp.goal = "frame ÷ floor: " + Ratio(ours.bytes.Median(), fr) + " (goal ≤ 1.1×)";
    rp.met = Met(ours.bytes.Median() <= 1.1 * fr, !ours.bytes.empty() && floors.line_drawing_rep > 0);
    rows.push_back(rp);
    Row b{"floor of our first frame, one byte per cell (bytes)", std::to_string(floors.one_byte)};
    b.goal = "frame ÷ floor: " + Ratio(ours.bytes.Median(), fb);
    b.met = Met(ours.bytes.Median() <= 1.2 * fb, !ours.bytes.empty() && floors.one_byte > 0);
    rows.push_back(b);
  }
  {
    Row r{"bytes of a resize, 80x25 to 100x30", Cell(resize_ours, 0)};
    peer_cells(r, resize_ours, resize_dlg, resize_wht, 0);
    r.goal = "≤ 1.0× dialog";
    r.met = Met(resize_ours.Median() <= resize_dlg.Median(), !resize_ours.empty() && !resize_dlg.empty());
    rows.push_back(r);
    main_size_row("bytes of a resize", resize_ours, resize_dlg_main, resize_wht_main, 0);
    Row f{"floor of the resized screen, line drawing and REP (bytes)", Cell(resize_floor, 0)};
    f.goal = "resize ÷ floor: " + Ratio(resize_ours.Median(), resize_floor.Median());
    rows.push_back(f);
  }
  {
    const RunFigures& d = peer_runs[kDialog];
    const RunFigures& w = peer_runs[kWhiptail];
    Row r{"bytes per one-second update (gauge for the peers)", Cell(run.update_bytes, 0)};
    peer_cells(r, run.update_bytes, d.update_bytes, w.update_bytes, 0);
    r.goal = "≤ 50 and below dialog";
    r.met = Met(run.update_bytes.Median() <= 50 && run.update_bytes.Median() < d.update_bytes.Median(),
                !run.update_bytes.empty() && !d.update_bytes.empty());
    rows.push_back(r);
    Row fl{"floor of each one-second update (bytes; the fewest for the cells it changes)", Cell(run.update_floor, 0)};
    fl.goal = "update ÷ its floor: " + Cell(run.update_ratio, 2) + " (goal ≤ 1.05×)";
    fl.met = Met(run.update_ratio.Median() <= 1.05, !run.update_ratio.empty());
    rows.push_back(fl);
    Row m{"largest one-second update of a run (bytes)", Cell(run.update_max, 0)};
    peer_cells(m, run.update_max, d.update_max, w.update_max, 0);
    m.goal = "≤ 50";
    m.met = Met(run.update_max.Max() <= 50, !run.update_max.empty());
    rows.push_back(m);
  }
  {
    Row r{"a lone Esc on the main window to the process exit (ms)", Cell(ours.esc_exit_ms, 1)};
    peer_cells(r, ours.esc_exit_ms, dlg.esc_exit_ms, wht.esc_exit_ms, 1);
    r.goal = "≤ 30 ms";
    r.met = Met(ours.esc_exit_ms.Max() <= 30, !ours.esc_exit_ms.empty());
    rows.push_back(r);
    Row s{"a lone Esc to the first byte of the screen restored (ms)", Cell(ours.esc_first_ms, 1)};
    peer_cells(s, ours.esc_first_ms, dlg.esc_first_ms, wht.esc_first_ms, 1);
    rows.push_back(s);
  }
  {
    Row r{"CPU of a cleaning run, no port trace as users run it (CPU-seconds per second; " +
              std::string(run.fine_cpu ? "scheduler ns" : "clock ticks") + ")",
          Cell(run.cpu_per_second, 6)};
    peer_cells(r, run.cpu_per_second, peer_cpu[kDialog], peer_cpu[kWhiptail], 6);
    const double ref = reference_cpu.Median();
    r.goal = "≤ 1.3× the reference (" + Ratio(run.cpu_per_second.Median(), ref) + ")";
    r.met = Met(run.cpu_per_second.Median() <= 1.3 * ref, !run.cpu_per_second.empty() && !reference_cpu.empty());
    rows.push_back(r);
    Row f{"reference: one poll and one write of an update a second (CPU-seconds per second)", Cell(reference_cpu, 6)};
    rows.push_back(f);
    Row g{"the motor guardian's own CPU during those runs (CPU-seconds per second; not in the goal)",
          Cell(run.guardian_cpu, 6)};
    rows.push_back(g);
    Row tr{"CPU of a cleaning run with the port trace on, as the step lengths are measured (CPU-seconds per second)",
           Cell(run.cpu_traced, 6)};
    tr.goal = "÷ without the trace: " + Ratio(run.cpu_traced.Median(), run.cpu_per_second.Median());
    rows.push_back(tr);
    Row i{"user-space instructions per second of a run (callgrind, runs of 15 s less 5 s)",
          std::isnan(instructions) ? "" : Num(instructions, 0)};
    i.goal = "≤ 50,000";
    i.met = Met(instructions <= 50000, !std::isnan(instructions));
    rows.push_back(i);
    Row t{"CPU of a bare loop waking once a tick (CPU-seconds per second; this machine's reference)",
          Cell(run.tick_loop_cpu, 6)};
    rows.push_back(t);
    Row w{"wake-ups per second of a cleaning run (voluntary context switches)", Cell(run.wakeups_per_second, 1)};
    peer_cells(w, run.wakeups_per_second, peer_wakeups[kDialog], peer_wakeups[kWhiptail], 1);
    rows.push_back(w);
  }
  {
    Row r{"step length (ticks, countdown write to motor-off)", Cell(run.step_ticks, 3)};
    r.goal = "17 or 18 every step";
    r.met = Met(run.steps > 0 && run.steps_outside == 0, run.steps > 0) + " (" +
            std::to_string(run.steps - run.steps_outside) + "/" + std::to_string(run.steps) + ")";
    rows.push_back(r);
  }
  {
    Row r{"peak memory, start and Esc (ru_maxrss, kB)", Cell(ours.maxrss_kb, 0)};
    peer_cells(r, ours.maxrss_kb, dlg.maxrss_kb, wht.maxrss_kb, 0);
    r.goal = "≤ 0.85× dialog; the first-frame reference " + Ratio(ours.maxrss_kb.Median(), reference.maxrss_kb.Median());
    r.met = Met(ours.maxrss_kb.Median() <= 0.85 * dlg.maxrss_kb.Median(), !ours.maxrss_kb.empty() && !dlg.maxrss_kb.empty());
    rows.push_back(r);
    Row f{"reference: peak memory of the first-frame reference (kB)", Cell(reference.maxrss_kb, 0)};
    rows.push_back(f);
    main_size_row("peak memory, start and Esc", ours.maxrss_kb, dlg_main.maxrss_kb, wht_main.maxrss_kb, 0);
    Row a{"peak memory after a whole cleaning run (kB)", Cell(run.maxrss_kb, 0)};
    a.r_dialog = Ratio(run.maxrss_kb.Median(), dlg.maxrss_kb.Median());
    a.r_whiptail = Ratio(run.maxrss_kb.Median(), wht.maxrss_kb.Median());
    rows.push_back(a);
  }
  {
    Row r{"view request on a " + std::to_string(view.log_size / 1000000) + " MB log, F2 to the viewer drawn (ms)",
          Cell(view.ms, 1)};
    r.goal = "≤ 20 ms";
    r.met = Met(view.ms.Max() <= 20, !view.ms.empty());
    rows.push_back(r);
    Row b{"bytes read by that request (rchar; read_bytes from disk)", Cell(view.rchar, 0) + "; " + Cell(view.read_bytes, 0)};
    b.goal = "about the 31,500 characters shown";
    b.met = Met(view.rchar.Max() <= 2 * 31500, !view.rchar.empty());
    rows.push_back(b);
  }
  Print(rows);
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

