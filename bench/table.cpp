// The table of one benchmark run: each figure beside the peers', its floor and its goal.
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace hs::bench {

// By value: a peer that did not run is looked up by name and reads as empty.
std::vector<Row> Table(Figures fig) {
  // These names refer into fig, the function's own copy, and are valid until it returns. The rows
  // take finished text, so nothing in the result points back here.
  const StartFigures &ours = fig.ours, &ours_utf8 = fig.ours_utf8, &dlg = fig.dlg, &wht = fig.wht;
  const StartFigures &dlg_main = fig.dlg_main, &wht_main = fig.wht_main, &reference = fig.reference;
  const Floors& floors = fig.floors;
  const Sample &resize_ours = fig.resize_ours, &resize_floor = fig.resize_floor, &resize_dlg = fig.resize_dlg;
  const Sample &resize_wht = fig.resize_wht, &resize_dlg_main = fig.resize_dlg_main;
  const Sample& resize_wht_main = fig.resize_wht_main;
  const ViewFigures& view = fig.view;
  const RunFigures& run = fig.run;
  // Not const, unlike most of the names above, because looking up a peer with [] inserts an empty
  // entry when it has none.
  std::map<std::string, RunFigures>& peer_runs = fig.peer_runs;
  std::map<std::string, Sample>&peer_cpu = fig.peer_cpu, &peer_wakeups = fig.peer_wakeups;
  const Sample& reference_cpu = fig.reference_cpu;
  const double instructions = fig.instructions;

  std::vector<Row> rows;
  // Fills the four peer columns of a row. The ratios are ours over theirs, by medians: 12 against
  // 30 gives 0.4, so below 1 we are the smaller. Call it before push_back, which stores a copy of
  // the row.
  auto peer_cells = [&](Row& row, const Sample& ours_s, const Sample& d, const Sample& w, int decimals) {
    row.dialog = Cell(d, decimals);
    row.whiptail = Cell(w, decimals);
    row.r_dialog = Ratio(ours_s.Median(), d.Median());
    row.r_whiptail = Ratio(ours_s.Median(), w.Median());
  };
  // The same figure against the peers' box at our main window's size.
  auto main_size_row = [&](const std::string& figure, const Sample& ours_s, const Sample& d, const Sample& w,
                           int decimals) {
    // Our own cell stays empty, as the same figure already stands in an earlier row of its group;
    // the ratios are still worked out from it.
    Row m{figure + ", peers' msgbox at 20x48", ""};
    peer_cells(m, ours_s, d, w, decimals);
    rows.push_back(m);
  };
  {
    Row r{"start to window drawn, from exec (ms; msgbox for the peers)", Cell(ours.start_ms, 1)};
    peer_cells(r, ours.start_ms, dlg.start_ms, wht.start_ms, 1);
    const double ref = reference.start_ms.Median();
    r.goal = "≤ 0.7× dialog, ≤ 1.5× the reference (" + Ratio(ours.start_ms.Median(), ref) + ")";
    // Met takes the verdict and whether the samples behind it exist, so that a peer that did not
    // run is not judged as a missed goal. With dialog at 20 ms and the reference at 8 ms the
    // limits are 14 and 12: 11 ms meets both, 13 ms misses the second.
    r.met = Met(ours.start_ms.Median() <= 0.7 * dlg.start_ms.Median() && ours.start_ms.Median() <= 1.5 * ref,
                !ours.start_ms.empty() && !dlg.start_ms.empty() && !reference.start_ms.empty());
    rows.push_back(r);
    Row f{"reference: raw mode and our first frame in one write, from exec (ms)", Cell(reference.start_ms, 1)};
    rows.push_back(f);
    main_size_row("start to window drawn", ours.start_ms, dlg_main.start_ms, wht_main.start_ms, 1);
  }
  {
    // The floors are whole byte counts, turned into doubles here for the ratios and limits below.
    const double fl = static_cast<double>(floors.line_drawing), fu = static_cast<double>(floors.utf8);
    const double fb = static_cast<double>(floors.one_byte);
    Row r{"bytes of that first frame (single lines through the line-drawing set)", Cell(ours.bytes, 0)};
    peer_cells(r, ours.bytes, dlg.bytes, wht.bytes, 0);
    r.goal = "≤ 1.2× its floor";
    // A floor of zero counts as not measured. With a floor of 1000 bytes, a frame of up to 1200
    // passes.
    r.met = Met(ours.bytes.Median() <= 1.2 * fl, !ours.bytes.empty() && floors.line_drawing > 0);
    rows.push_back(r);
    main_size_row("bytes of that first frame", ours.bytes, dlg_main.bytes, wht_main.bytes, 0);
    Row u8{"bytes of the first frame in UTF-8 only (NCURSES_NO_UTF8_ACS=1)", Cell(ours_utf8.bytes, 0)};
    // The peers have no UTF-8 measurement of their own, so this row sets our UTF-8 frame against
    // the same peer samples as the row above.
    peer_cells(u8, ours_utf8.bytes, dlg.bytes, wht.bytes, 0);
    u8.goal = "≤ 1.2× its floor";
    u8.met = Met(ours_utf8.bytes.Median() <= 1.2 * fu, !ours_utf8.bytes.empty() && floors.utf8 > 0);
    rows.push_back(u8);
    Row l{"floor of our first frame, line drawing (bytes)", std::to_string(floors.line_drawing)};
    // The goal column carries the ratio for information; without met the row passes no verdict.
    l.goal = "frame ÷ floor: " + Ratio(ours.bytes.Median(), fl);
    rows.push_back(l);
    Row u{"floor of our first frame, UTF-8 (bytes)", std::to_string(floors.utf8)};
    u.goal = "frame ÷ floor: " + Ratio(ours_utf8.bytes.Median(), fu);
    rows.push_back(u);
    const double fr = static_cast<double>(floors.line_drawing_rep);
    Row rp{"floor of our first frame, line drawing and REP (bytes)", std::to_string(floors.line_drawing_rep)};
    // REP repeats the character before it, so runs of equal cells cost fewer bytes. The limit
    // against this floor is the tighter 1.1.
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
    // The medians are compared directly, and an equal size passes.
    r.met = Met(resize_ours.Median() <= resize_dlg.Median(), !resize_ours.empty() && !resize_dlg.empty());
    rows.push_back(r);
    main_size_row("bytes of a resize", resize_ours, resize_dlg_main, resize_wht_main, 0);
    Row f{"floor of the resized screen, line drawing and REP (bytes)", Cell(resize_floor, 0)};
    f.goal = "resize ÷ floor: " + Ratio(resize_ours.Median(), resize_floor.Median());
    rows.push_back(f);
  }
  {
    // Taking w may insert an entry, but a std::map does not move its elements, so d stays valid.
    const RunFigures& d = peer_runs[kDialog];
    const RunFigures& w = peer_runs[kWhiptail];
    Row r{"bytes per one-second update (gauge for the peers)", Cell(run.update_bytes, 0)};
    peer_cells(r, run.update_bytes, d.update_bytes, w.update_bytes, 0);
    r.goal = "≤ 50 and below dialog";
    // The second comparison is strict: at 45 bytes each for us and dialog, the limit of 50 is met
    // but the goal is not.
    r.met = Met(run.update_bytes.Median() <= 50 && run.update_bytes.Median() < d.update_bytes.Median(),
                !run.update_bytes.empty() && !d.update_bytes.empty());
    rows.push_back(r);
    Row fl{"floor of each one-second update (bytes; the fewest for the cells it changes)", Cell(run.update_floor, 0)};
    // The median of the ratios of single updates, not the ratio of two medians. Updates of 10, 40
    // and 30 bytes with floors of 10, 20 and 30 give ratios of 1, 2 and 1, so 1; the medians alone
    // would give 30 / 20 = 1.5.
    fl.goal = "update ÷ its floor: " + Cell(run.update_ratio, 2) + " (goal ≤ 1.05×)";
    fl.met = Met(run.update_ratio.Median() <= 1.05, !run.update_ratio.empty());
    rows.push_back(fl);
    Row m{"largest one-second update of a run (bytes)", Cell(run.update_max, 0)};
    peer_cells(m, run.update_max, d.update_max, w.update_max, 0);
    m.goal = "≤ 50";
    // Judged by the maximum: one update of 51 bytes in a single run misses the goal, whatever the
    // median says.
    m.met = Met(run.update_max.Max() <= 50, !run.update_max.empty());
    rows.push_back(m);
  }
  {
    Row r{"a lone Esc on the main window to the process exit (ms)", Cell(ours.esc_exit_ms, 1)};
    peer_cells(r, ours.esc_exit_ms, dlg.esc_exit_ms, wht.esc_exit_ms, 1);
    r.goal = "≤ 30 ms";
    // Judged by the slowest exit measured, so one slow exit is enough to miss the goal.
    r.met = Met(ours.esc_exit_ms.Max() <= 30, !ours.esc_exit_ms.empty());
    rows.push_back(r);
    Row s{"a lone Esc to the first byte of the screen restored (ms)", Cell(ours.esc_first_ms, 1)};
    peer_cells(s, ours.esc_first_ms, dlg.esc_first_ms, wht.esc_first_ms, 1);
    rows.push_back(s);
  }
  {
    // The label names the clock behind the figure, because a clock tick is too coarse for values
    // this small. It says scheduler ns when no run had to fall back; the same smallness is why six
    // decimals are kept.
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
    Row gr{"reference, guarded: the same with a guardian's count read and its timer set each second (CPU-seconds per second)",
           Cell(fig.guarded_reference_cpu, 6)};
    // Splits the cost in two. With 0.0002 for the reference, 0.0003 guarded and 0.00036 for the
    // run, guarding accounts for 1.5 times and the rest of the program for 1.2 times.
    gr.goal = "÷ the reference: " + Ratio(fig.guarded_reference_cpu.Median(), ref) +
              "; the run ÷ this: " + Ratio(run.cpu_per_second.Median(), fig.guarded_reference_cpu.Median());
    rows.push_back(gr);
    // The guardian is a process of its own, and CpuSeconds adds up the threads of one pid, so the
    // run's figure above does not contain it.
    Row g{"the motor guardian's own CPU during those runs (CPU-seconds per second; not in the goal)",
          Cell(run.guardian_cpu, 6)};
    rows.push_back(g);
    Row tr{"CPU of a cleaning run with the port trace on, as the step lengths are measured (CPU-seconds per second)",
           Cell(run.cpu_traced, 6)};
    // Shows what writing the trace adds, which is why the CPU goal is judged on the runs without
    // it.
    tr.goal = "÷ without the trace: " + Ratio(run.cpu_traced.Median(), run.cpu_per_second.Median());
    rows.push_back(tr);
    // NaN means not measured and leaves the cell blank. Taking the 5 s run from the 15 s one
    // cancels the start-up and leaves 10 s of running.
    Row i{"user-space instructions per second of a run (callgrind, runs of 15 s less 5 s)",
          std::isnan(instructions) ? "" : Num(instructions, 0)};
    i.goal = "≤ 50,000";
    // A comparison with NaN is false, so without the second argument a missing measurement would
    // look like a missed goal.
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
    // At least one step is needed for a verdict, as no steps would also mean none outside. The
    // count follows in either case: 30 steps with 2 outside read 28/30 and miss the goal.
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
    // The peers' memory is not recorded for their gauge runs, so the ratios use their start and
    // Esc figures. Their own cells stay empty, as the row above the large box already shows them.
    Row a{"peak memory after a whole cleaning run (kB)", Cell(run.maxrss_kb, 0)};
    a.r_dialog = Ratio(run.maxrss_kb.Median(), dlg.maxrss_kb.Median());
    a.r_whiptail = Ratio(run.maxrss_kb.Median(), wht.maxrss_kb.Median());
    rows.push_back(a);
  }
  {
    // Whole decimal megabytes, rounded down: a log of 10,500,000 bytes reads as 10 MB.
    Row r{"view request on a " + std::to_string(view.log_size / 1000000) + " MB log, F2 to the viewer drawn (ms)",
          Cell(view.ms, 1)};
    r.goal = "≤ 20 ms";
    r.met = Met(view.ms.Max() <= 20, !view.ms.empty());
    rows.push_back(r);
    // rchar counts what read calls returned, cached or not, while read_bytes counts what came from
    // storage and can be zero for a cached log. The verdict below therefore rests on rchar.
    Row b{"bytes read by that request (rchar; read_bytes from disk)", Cell(view.rchar, 0) + "; " + Cell(view.read_bytes, 0)};
    b.goal = "about the 31,500 characters shown";
    // Twice the text shown, 63,000 bytes, leaves room for other reads of the request but not for
    // loading a log of megabytes.
    b.met = Met(view.rchar.Max() <= 2 * 31500, !view.rchar.empty());
    rows.push_back(b);
  }
  return rows;
}

}  // namespace hs::bench
