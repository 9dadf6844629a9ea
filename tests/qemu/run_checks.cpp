/*
 * Judges one finished run by holding two records of the same register writes against each other,
 * the program's port trace and QEMU's, after both are reduced to motor steps. Judge cuts the run's
 * segment out of the machine's log, prints the two step lists side by side, checks commands, motor
 * bits, step lengths and kernel messages, and then applies what the run's way out calls for. A
 * failed check does not end the judging, so later code must cope with traces that are empty or of
 * unequal length. Times are subtracted only within one trace, never across the two. Each call ends
 * by adding one row to the table of ways out that main prints.
 */
#include "qemu/run_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qemu/checks.h"
#include "qemu/register_traces.h"

namespace hs::qemu {

namespace {

void PrintSideBySide(const std::vector<Step>& prog, const std::vector<Step>& qemu) {
  std::printf("  %-4s | %-28s | %-28s\n", "step", "program: on  off  value ticks", "QEMU: on  off  value ticks");
  std::size_t n = std::max(prog.size(), qemu.size());
  // The text of one cell. A list shorter than the other gets "-" in its missing rows, which also
  // keeps s[0] from being read on an empty list.
  auto cell = [](const std::vector<Step>& s, std::size_t i) -> std::string {
    if (i >= s.size()) return "-";
    // Each column counts from its own first motor-on, so the two can be read side by side although
    // their clocks have different origins.
    double base = s[0].on;
    char buf[64];
    if (s[i].off < 0) std::snprintf(buf, sizeof buf, "%7.3f     on  %02X   -", s[i].on - base, s[i].value);
    else
      std::snprintf(buf, sizeof buf, "%7.3f %7.3f %02X %5.2f", s[i].on - base, s[i].off - base, s[i].value,
                    (s[i].off - s[i].on) / kTick);
    return buf;
  };
  for (std::size_t i = 0; i < n; ++i) std::printf("  %-4zu | %-28s | %-28s\n", i + 1, cell(prog, i).c_str(), cell(qemu, i).c_str());
}

}  // namespace

// The checks every run shares, and the ones its way out adds.
void Judge(const Pending& p, const std::vector<std::string>& log, double late, double tolerance,
           std::vector<std::string>& ways) {
  const Case& c = p.c;
  const Outcome& o = p.o;
  // The log covers every run on this machine and is complete only after power-off. The marker p.id
  // picks out this run's writes, so ids must differ within one log.
  QemuSegment seg = Segment(log, p.id);
  std::vector<Step> prog = Steps(ProgramWrites(o.program));
  std::vector<Step> qemu = Steps(seg.dor);
  std::printf("\n== %s (%s, drive %c, %s)\n", c.name.c_str(), c.backend.c_str(), c.drive, WayName(c.way));
  PrintSideBySide(prog, qemu);
  if (!o.at.empty()) std::printf("  event: %s", o.at.c_str());
  for (const auto& l : o.stderr_lines) std::printf("  stderr: %s\n", l.c_str());

  if (seg.rate_writes) std::printf("  data-rate register written %d time(s)\n", seg.rate_writes);
  if (!o.at.empty()) {
    // guest_tool writes "NOT inside ioctl" or "NOT settled" when the state it waited for did not
    // come in time; the signal then landed at the wrong moment and the run proves little about its
    // event.
    bool reached = !Contains(o.at, "NOT ") && Contains(o.at, "at: ");
    Check(reached, c.name + ": the signal was sent at its event (" +
                       (Contains(o.at, ", inside ioctl") ? "inside the spin command" : "with the step under way") + ")");
  }
  Check(seg.commands.empty(), c.name + ": no command, seek, read, recalibrate or reset reached the controller" +
                                  (seg.commands.empty() ? "" : " (" + seg.commands.front() + ")"));
  Check(!prog.empty() && prog.size() == qemu.size(), c.name + ": " + std::to_string(prog.size()) +
                                                         " motor-ons in the program's trace, " +
                                                         std::to_string(qemu.size()) + " in QEMU's");
  // Equal sizes are the precondition for indexing both lists with one i in the loop below.
  bool same = prog.size() == qemu.size();
  const unsigned motor = c.drive == 'A' ? 0x10 : 0x20;
  for (std::size_t i = 0; same && i < prog.size(); ++i) {
    // The whole upper nibble must equal the drive's bit, so a second motor fails too: for drive A,
    // 1C gives 10 and passes, 3C gives 30 and does not.
    same = (prog[i].value & 0xF0) == motor && (qemu[i].value & 0xF0) == motor;
    // Only the ports back end writes the register itself. With the floppy driver the kernel makes
    // the write, so just the motor bits are compared.
    if (c.backend == "ports") same = same && prog[i].value == qemu[i].value;
  }
  Check(same, c.name + ": every step runs drive " + std::string(1, c.drive) + "'s motor and no other" +
                  (c.backend == "ports" ? ", with the program's own register value" : ""));
  // all_of is true for an empty list, hence the separate test that there was a step at all.
  bool all_off = !qemu.empty() && std::all_of(qemu.begin(), qemu.end(), [](const Step& s) { return s.off >= 0; });
  Check(all_off, c.name + ": every motor-on in QEMU's trace is followed by a motor-off");
  const bool last_off = !seg.dor.empty() && (seg.dor.back().value & 0xF0) == 0;
  char last[16] = "none";
  if (!seg.dor.empty()) std::snprintf(last, sizeof last, "%02X", seg.dor.back().value);
  Check(last_off, c.name + ": the last register write QEMU saw is " + last + ", with every motor off");

  // Whole steps: all but a step cut short by the way out. The program counts a step from its
  // countdown write; QEMU sees it from the register write, which on the driver back end comes
  // a few milliseconds later, once the spin command has reached the driver.
  std::size_t whole = qemu.size();
  // The last step is dropped for the other ways out: a terminated run with two motor-ons has one
  // whole step. The test for zero keeps the unsigned count from wrapping.
  if (c.way != Way::kRecord && c.way != Way::kResize && c.way != Way::kStop && whole > 0) whole -= 1;
  std::vector<double> starts = CountdownStarts(o.program);
  double plo = 99, phi = 0, lo = 99, hi = 0;
  bool exact = whole > 0 && starts.size() >= whole, timed = whole > 0;
  for (std::size_t i = 0; i < whole && i < qemu.size() && i < prog.size(); ++i) {
    // Countdown writes and motor-ons are paired by position, the first with the first.
    if (i < starts.size() && prog[i].off >= 0) {
      double ticks = (prog[i].off - starts[i]) / kTick;
      plo = std::min(plo, ticks);
      phi = std::max(phi, ticks);
      // The guardian's line carries the moment of its write: a little after the expiry.
      exact = exact && ticks >= 17 - 1e-4 && ticks <= 18 + tolerance / kTick;
    }
    if (qemu[i].off < 0) continue;
    double ticks = (qemu[i].off - qemu[i].on) / kTick;
    lo = std::min(lo, ticks);
    hi = std::max(hi, ticks);
    // QEMU may see the motor-on late, which shortens the measured step, so that allowance widens
    // only the lower bound. A late motor-off lengthens it and widens the upper one.
    timed = timed && ticks >= 17 - late / kTick && ticks <= 18 + tolerance / kTick;
  }
  Check(exact, c.name + ": whole steps last 17-18 ticks from the countdown write in the program's trace (" +
                   Fmt("%.2f", plo) + " to " + Fmt("%.2f", phi) + ", allowed " + Fmt("%.0f", tolerance * 1000) +
                   " ms more)");
  // From each step's expiry (the 18th tick after its countdown write, on the trace's own clock)
  // to its motor-off write: the guardian's lateness.
  double late_max = -1e9, event_late = 0;
  for (std::size_t i = 0; i < prog.size() && i < starts.size(); ++i) {
    if (prog[i].off < 0) continue;
    // A step ends on a tick boundary, not a fixed time after its start: a start at tick 100.3
    // expires at tick 118, 17.7 ticks later, and one at exactly 100 lasts the full 18. The 1e-9
    // stops rounding from putting a start on a boundary into the tick before, which would make the
    // expiry one tick early.
    const double expiry = (std::floor(starts[i] / kTick + 1e-9) + 18) * kTick;
    const double lateness = prog[i].off - expiry;
    // A final step counts only for kRecord and kResize, as a signal may have cut it short
    // elsewhere and its off time would then say nothing about lateness.
    if (i + 1 < prog.size() || c.way == Way::kRecord || c.way == Way::kResize) late_max = std::max(late_max, lateness);
    if (i == 1) event_late = lateness;  // the events land on the second step
  }
  if (late_max > -1e9) std::printf("  expiry to motor-off write, whole steps: at most %.1f ms\n", late_max * 1000);
  Check(timed, c.name + ": whole steps last 17-18 ticks in QEMU's trace (" + Fmt("%.2f", lo) + " to " + Fmt("%.2f", hi) +
                   ", allowed " + Fmt("%.0f", late * 1000) + " ms less, " + Fmt("%.0f", tolerance * 1000) + " ms more)");
  int noisy = 0;
  // The kernel's deprecation notice for the raw command is expected on the driver back end and is
  // not counted.
  for (const auto& l : o.kernel) noisy += !Contains(l, "FDRAWCMD is deprecated");
  Check(noisy == 0, c.name + ": no kernel log lines during the run" +
                        (noisy ? " (" + std::to_string(noisy) + ", first: " + o.kernel.front() + ")" : ""));

  std::string exit_text = "status " + std::to_string(o.status);
  if (c.sudo) {
    // This comes on top of the checks for the way out below; main's sudo cases run as kRecord.
    Check(o.ini_owner == "65534", c.name + ": the statistics were written as the invoking user (owner " + o.ini_owner +
                                      "), the register still reached after root was given up");
  }
  std::string motor_text;
  switch (c.way) {
    case Way::kRecord:
      // The interval is used as the expected number of steps, 3 for ports-A.
      Check(o.status == 0 && static_cast<int>(prog.size()) == c.interval,
            c.name + ": " + std::to_string(c.interval) + " steps, exit status 0 (" + exit_text + ")");
      motor_text = "off at the end of each step";
      break;
    case Way::kResize:
      Check(o.status == 0 && static_cast<int>(prog.size()) == c.interval,
            c.name + ": the run goes on through the resize to all " + std::to_string(c.interval) + " steps (" +
                exit_text + ")");
      motor_text = "off at the end of each step; no error window";
      break;
    case Way::kStop: {
      Check(o.status == 0 && static_cast<int>(prog.size()) == c.interval,
            c.name + ": continued, the run goes on to all " + std::to_string(c.interval) + " steps (" + exit_text + ")");
      // guest_tool continues the program only after it has waited for the motor-off, so the
      // stopped program cannot have made this write. The lower bound catches a motor cut at the
      // stop instead of at the expiry.
      Check(event_late >= 0 && event_late < 0.050,
            c.name + ": the stopped step's motor went off " + Fmt("%.1f ms", event_late * 1000) +
                " after its expiry, while the program was stopped");
      motor_text = "off by the guardian at the expiry, " + Fmt("%.1f ms", event_late * 1000) + " late";
      break;
    }
    case Way::kKillAll:
    case Way::kGuardianSignals: {
      // 137 is 128 + 9, the shell's status for a process ended by SIGKILL.
      Check(o.status == 137, c.name + ": the program killed by SIGKILL (" + exit_text + ")");
      if (c.way == Way::kKillAll) {
        // guest_tool matches by process name and by executable name. A count of two would mean
        // that another process, such as the guardian, can be hit by the same killall.
        Check(Contains(o.at, "killall: 1 process(es)"), c.name + ": only the program is named hdsweep");
      } else {
        Check(Contains(o.at, "guardian: alive"), c.name + ": the guardian lives through 16 signals");
        const std::size_t seen = o.at.find("child: ");
        // Takes the "child: " line up to its newline; without a newline the length is huge and
        // substr stops at the end of the text.
        const std::string child = seen == std::string::npos ? "nothing" : o.at.substr(seen, o.at.find('\n', seen) - seen);
        Check(Contains(child, "comm=hs-motor-guard "), c.name + ": the guardian runs under its own name (" + child + ")");
        Check(Contains(child, "oom_score_adj=-1000"), c.name + ": the guardian's OOM score is lowered to -1000");
      }
      bool guardian = !o.program.empty() && Contains(o.program.back(), "motor-off");
      Check(guardian, c.name + ": the guardian wrote the motor-off line after the kill");
      // The kill comes before the step's expiry, so event_late is negative here: -0.300 s prints
      // as 300 ms before the expiry.
      motor_text = "off by the guardian, " + Fmt("%.0f ms", -event_late * 1000) + " before the expiry";
      break;
    }
    case Way::kEscThenExit:
      // With an interval of 5, two to four steps pass; five would mean that Esc did not stop the
      // run.
      Check(o.status == 0 && prog.size() >= 2 && static_cast<int>(prog.size()) < c.interval,
            c.name + ": the run stops after the current step and Exit ends with status 0 (" + exit_text + ")");
      motor_text = "off at the end of the step";
      break;
    case Way::kTerm:
    case Way::kTermInSpinUp: {
      // 143 is 128 + 15, SIGTERM. Both ways share these checks, as the moment of the signal was
      // already checked from o.at.
      Check(o.status == 143, c.name + ": exit status 143 (" + exit_text + ")");
      bool program_off = !o.program.empty() && Contains(o.program.back(), "motor-off");
      Check(program_off, c.name + ": the program's trace ends with its own motor-off");

      motor_text = "off by the program";
      break;
    }
    case Way::kKill: {
      Check(o.status == 137, c.name + ": killed by SIGKILL (" + exit_text + ")");
      bool guardian = !o.program.empty() && Contains(o.program.back(), "motor-off");
      Check(guardian, c.name + ": the guardian wrote the motor-off line after the kill");
      motor_text = "off by the guardian";
      break;
    }
  }
  std::string after;
  std::size_t at = o.at.find("motor-off: ");
  // The 11 is the length of "motor-off: ", so "motor-off: after 12 ms (DOR 0C)" leaves "after 12
  // ms (DOR 0C)". Runs without an event leave this empty and show "-" in the table.
  if (at != std::string::npos) after = o.at.substr(at + 11, o.at.find('\n', at) - at - 11);
  if (c.way == Way::kKill || c.way == Way::kKillAll || c.way == Way::kGuardianSignals) {
    // The guardian acts at once, on either back end, long before the driver's 3 s spindown.
    bool fast_enough = Contains(after, "after ");
    double ms = fast_enough ? std::atof(after.c_str() + 6) : 1e9;
    Check(ms < 500, c.name + ": the motor went off " + (fast_enough ? Fmt("%.0f ms", ms) : "never") + " after the kill");
  }
  char row[320];
  // The column widths must match the header that main prints above these rows.
  std::snprintf(row, sizeof row, "| %-13s | %-3c | %-35s | %-10s | %-44s | %-22s |", c.backend.c_str(), c.drive,
                WayName(c.way), exit_text.c_str(), motor_text.c_str(), after.empty() ? "-" : after.c_str());
  ways.push_back(row);
}

}  // namespace hs::qemu
