#include "qemu/cleaning_runs.h"

#include "qemu/checks.h"

namespace hs::qemu {
namespace {

using e2e::Key;
using e2e::PtyHarness;

bool WaitText(PtyHarness& h, const std::string& text, std::chrono::milliseconds t = 20s) {
  bool ok = h.WaitForText(text, t);
  if (!ok) std::printf("  (screen has no '%s'):\n%s\n", text.c_str(), h.Dump().c_str());
  return ok;
}

// Main window to a started run, as a user would type it.
bool StartRun(PtyHarness& h, char drive, int interval) {
  if (!WaitText(h, kKeyLine)) return false;
  h.WaitQuiet(200ms, 5s);
  h.Alt(static_cast<char>(drive - 'A' + 'a'));
  if (!WaitText(h, std::string("Insert Cleaning disk into drive ") + drive)) return false;
  h.Press(Key::kEnter);
  if (!WaitText(h, "Total Time: 30 Seconds")) return false;
  h.Press(Key::kTab);
  h.Press(Key::kTab);
  for (int i = interval; i < 30; ++i) h.Press(Key::kUp);
  if (!WaitText(h, "Total Time: " + std::to_string(interval) + " Seconds")) return false;
  h.Alt('c');
  return WaitText(h, "Cancel Operation");
}

}  // namespace

Outcome RunCase(Machine& m, const Case& c, int id) {
  PtyHarness& h = m.tty();
  Outcome o;
  o.name = c.name;
  m.Run("/guest_tool mark " + std::to_string(id));
  std::string before = m.Run("dmesg | wc -l").Text();
  if (c.sudo) {
    // The folder and the trace as the user's own, as under sudo in a user's home.
    m.Run(": >/tmp/trace; chown 65534:65534 /work /work/* /tmp/trace");
    m.Run("start HDSWEEP_HARDWARE=" + c.backend + " SUDO_UID=65534 SUDO_GID=65534");
  } else {
    m.Run("start HDSWEEP_HARDWARE=" + c.backend);
  }
  std::string event;
  switch (c.way) {
    case Way::kTermInSpinUp: event = "TERM"; break;
    case Way::kTerm: event = "TERM"; break;
    case Way::kKill: event = "KILL"; break;
    case Way::kKillAll: event = "KILLALL"; break;
    case Way::kStop: event = "STOP"; break;
    case Way::kGuardianSignals: event = "GUARDIAN-SIGNALS"; break;
    case Way::kResize: event = "WINCH"; break;
    default: break;
  }
  const std::string on_line = std::string("write-port 03F2 ") + (c.drive == 'A' ? "1C" : "2D");
  if (!event.empty()) {
    // Second step: the first has shown a whole step; the signal lands on the second's line.
    // In the spin-up wait, or once the step is under way: either way an event, not a delay.
    std::string when = c.way == Way::kTermInSpinUp ? " --in-ioctl" : c.way == Way::kResize ? "" : " --settled";
    if (c.way == Way::kResize && c.backend == "floppy-driver") when = " --in-ioctl";
    m.Run("/guest_tool at /tmp/trace '" + on_line + "' 2 $pid " + event + when + " >/tmp/at 2>&1 & at=$!");
  }
  bool started = StartRun(h, c.drive, c.interval);
  Check(started, c.name + ": run started from the keyboard on the serial console");
  switch (started ? c.way : Way::kTerm) {  // a run that never started: finish kills the program
    case Way::kRecord:
    case Way::kResize:
    case Way::kStop:
      if (WaitText(h, "Log Note", std::chrono::seconds(c.interval + 30))) {
        h.Press(Key::kEnter);
        WaitText(h, kKeyLine);
        h.WaitQuiet(200ms, 5s);
        h.Press(Key::kF10);
      }
      break;
    case Way::kEscThenExit:
      m.Run("while [ $(grep -c '" + on_line + "' /tmp/trace) -lt 2 ]; do usleep 10000; done");
      h.Press(Key::kEsc);
      if (WaitText(h, kKeyLine, 10s)) {
        h.WaitQuiet(200ms, 5s);
        h.Press(Key::kF10);
      }
      break;
    default:
      break;
  }
  if (!event.empty()) o.at = m.Run("wait $at; cat /tmp/at", 30s).Text();
  Reply fin = m.Run("finish", 60s);
  for (const auto& l : fin.lines) {
    if (l.rfind("status ", 0) == 0) o.status = std::atoi(l.c_str() + 7);
  }
  o.stderr_lines = fin.With("stderr ");
  o.program = fin.With("trace ");
  // After a kill on the driver back end the driver's own timer has the last word: wait for it.
  m.Run("/guest_tool motor-off 8000");
  o.kernel = m.Run("dmesg | tail -n +$((" + before.substr(0, before.find('\n')) + " + 1))").lines;
  std::string owner = m.Run("stat -c %u /work/hdsweep.ini").Text();
  o.ini_owner = owner.substr(0, owner.find('\n'));
  if (c.sudo) m.Run("chown 0:0 /work /work/* /tmp/trace");
  m.Run("/guest_tool mark 0");  // the case's writes end here
  return o;
}

}  // namespace hs::qemu
