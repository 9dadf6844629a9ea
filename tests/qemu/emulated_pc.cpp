// Drives Headsweep on an emulated PC: QEMU's floppy controller, a Debian kernel, both real back
// ends. The program's terminal is the guest's first serial port, run here in a pseudo-terminal
// under libvterm; the guest's init (tests/qemu/init) runs shell commands sent over the second
// port. QEMU traces every controller register write, and each case compares that trace with the
// program's own port trace.
//
//   hs_emulated_pc IMAGES_DIR OUT_DIR
//
// IMAGES_DIR holds vmlinuz, initrd.gz and floppy.img. Prints one line per check, the traces side
// by side, and ends with "N passed, N failed"; the status is 1 when anything failed.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/pty_harness.h"

namespace {

using hs::e2e::Key;
using hs::e2e::LaunchOptions;
using hs::e2e::PtyHarness;
using namespace std::chrono_literals;

constexpr double kTick = 65536.0 / 1193182.0;  // s
constexpr const char* kKeyLine = "Press F1 for Help / F2 for Log / F10 to Quit";

int g_passed = 0;
int g_failed = 0;

bool Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  (ok ? g_passed : g_failed)++;
  return ok;
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string Fmt(const char* f, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// ---- the emulated PC ----

struct Reply {
  int rc = -1;
  std::vector<std::string> lines;
  std::string Text() const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
  }
};

class Machine {
 public:
  Machine(const std::string& images, const std::string& out, const std::string& name, int drives) : out_(out) {
    sock_path_ = out + "/" + name + ".sock";
    fdc_log_ = out + "/" + name + ".fdc.log";
    unlink(sock_path_.c_str());
    unlink(fdc_log_.c_str());
    LaunchOptions o;
    o.path = "/usr/bin/qemu-system-x86_64";
    o.args = {"-machine", "pc", "-accel", "tcg", "-m", "256", "-display", "none", "-monitor", "none", "-no-reboot",
              "-nic", "none", "-kernel", images + "/vmlinuz", "-initrd", images + "/initrd.gz", "-append",
              "console=ttyS0 quiet panic=-1",
              "-chardev", "stdio,id=s0,signal=off", "-serial", "chardev:s0",
              "-chardev", "socket,id=c1,path=" + sock_path_ + ",server=on,wait=off", "-serial", "chardev:c1",
              "-trace", "fdc_ioport_write", "-msg", "timestamp=on", "-D", fdc_log_};
    for (int unit = 0; unit < drives; ++unit) {
      std::string id = "f" + std::to_string(unit);
      o.args.insert(o.args.end(), {"-drive", "if=none,id=" + id + ",format=raw,snapshot=on,file=" + images + "/floppy.img",
                                   "-device", "floppy,unit=" + std::to_string(unit) + ",drive=" + id});
    }
    o.workdir = out;
    h_ = std::make_unique<PtyHarness>(o);
    Connect();
  }

  PtyHarness& tty() { return *h_; }
  const std::string& fdc_log() const { return fdc_log_; }

  // Runs one line of shell in the guest.
  Reply Run(const std::string& line, std::chrono::milliseconds timeout = 30s) {
    std::string msg = line + "\n";
    if (write(fd_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return {};
    Reply r;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::string l;
      if (!ReadLine(l, 50ms)) continue;
      if (l.rfind("@@rc ", 0) == 0) {
        r.rc = std::atoi(l.c_str() + 5);
        return r;
      }
      r.lines.push_back(l.rfind("| ", 0) == 0 ? l.substr(2) : l);
    }
    r.rc = -1;
    r.lines.push_back("(no answer from the guest within the time)");
    return r;
  }

  // Powers the guest off, so QEMU closes its trace, and returns the trace.
  std::vector<std::string> PowerOff() {
    std::string msg = "poweroff -f\n";
    [[maybe_unused]] ssize_t w = write(fd_, msg.data(), msg.size());
    h_->WaitExit(30s);
    std::vector<std::string> lines;
    std::ifstream in(fdc_log_);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  ~Machine() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  void Connect() {
    for (int i = 0; i < 200 && fd_ < 0; ++i) {
      h_->Pump(50ms);
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock_path_.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) fd_ = fd;
      else close(fd);
    }
    // Lines sent before init listens are lost: ask until one is answered, then a unique one.
    for (int i = 0; i < 120; ++i) {
      Reply r = Run("echo ready", 1s);
      if (r.rc == 0) break;
    }
    Run("echo synced", 5s);
    while (true) {
      std::string l;
      if (!ReadLine(l, 300ms)) break;
    }
  }

  bool ReadLine(std::string& line, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, nl + 1);
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      h_->Pump();  // keep the program's terminal drained
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char b[4096];
        ssize_t n = read(fd_, b, sizeof b);
        if (n <= 0) return false;
        buf_.append(b, static_cast<std::size_t>(n));
      }
    }
  }

  std::string out_;
  std::string sock_path_;
  std::string fdc_log_;
  std::unique_ptr<PtyHarness> h_;
  int fd_ = -1;
  std::string buf_;
};

// ---- traces ----

struct Write {
  double t;        // s
  unsigned value;  // the register's new value
};

struct Step {
  double on, off;   // s; off < 0: never switched off
  unsigned value;
};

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

struct QemuSegment {
  std::vector<Write> dor;              // writes to 0x3F2
  std::vector<std::string> commands;   // the FIFO (0x3F5), resets (DOR bit 2 clear, DSR bit 7)
  int rate_writes = 0;                 // the data rate (0x3F7): a setting, not a command
};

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

// ---- cases ----

enum class Way { kRecord, kTermInSpinUp, kTerm, kKill, kResize, kEscThenExit };

const char* WayName(Way w) {
  switch (w) {
    case Way::kRecord: return "run to the end, note saved, F10";
    case Way::kTermInSpinUp: return "SIGTERM inside the spin-up wait";
    case Way::kTerm: return "SIGTERM while a step counts down";
    case Way::kKill: return "SIGKILL while a step counts down";
    case Way::kResize: return "resize (SIGWINCH) at a step's start";
    case Way::kEscThenExit: return "Esc mid-run, then Exit (F10)";
  }
  return "";
}

struct Case {
  std::string name;
  std::string backend;
  char drive;
  int interval;
  Way way;
};

struct Outcome {
  std::string name;
  std::vector<std::string> program;     // the program's trace
  int status = -1;
  std::vector<std::string> stderr_lines;
  std::string at;                       // what the event helper saw
  std::vector<std::string> kernel;      // kernel log lines added
};

struct Pending {
  Case c;
  int id;
  Outcome o;
};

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

Outcome RunCase(Machine& m, const Case& c, int id) {
  PtyHarness& h = m.tty();
  Outcome o;
  o.name = c.name;
  m.Run("/guest_tool mark " + std::to_string(id));
  std::string before = m.Run("dmesg | wc -l").Text();
  m.Run("start HDSWEEP_HARDWARE=" + c.backend);
  std::string event;
  switch (c.way) {
    case Way::kTermInSpinUp: event = "TERM"; break;
    case Way::kTerm: event = "TERM"; break;
    case Way::kKill: event = "KILL"; break;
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
  m.Run("/guest_tool mark 0");  // the case's writes end here
  return o;
}

void PrintSideBySide(const std::vector<Step>& prog, const std::vector<Step>& qemu) {
  std::printf("  %-4s | %-28s | %-28s\n", "step", "program: on  off  value ticks", "QEMU: on  off  value ticks");
  std::size_t n = std::max(prog.size(), qemu.size());
  auto cell = [](const std::vector<Step>& s, std::size_t i) -> std::string {
    if (i >= s.size()) return "-";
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

// The checks every run shares, and the ones its way out adds.
void Judge(const Pending& p, const std::vector<std::string>& log, double late, double tolerance,
           std::vector<std::string>& ways) {
  const Case& c = p.c;
  const Outcome& o = p.o;
  QemuSegment seg = Segment(log, p.id);
  std::vector<Step> prog = Steps(ProgramWrites(o.program));
  std::vector<Step> qemu = Steps(seg.dor);
  std::printf("\n== %s (%s, drive %c, %s)\n", c.name.c_str(), c.backend.c_str(), c.drive, WayName(c.way));
  PrintSideBySide(prog, qemu);
  if (!o.at.empty()) std::printf("  event: %s", o.at.c_str());
  for (const auto& l : o.stderr_lines) std::printf("  stderr: %s\n", l.c_str());

  if (seg.rate_writes) std::printf("  data-rate register written %d time(s)\n", seg.rate_writes);
  if (!o.at.empty()) {
    bool reached = !Contains(o.at, "NOT ") && Contains(o.at, "at: ");
    Check(reached, c.name + ": the signal was sent at its event (" +
                       (Contains(o.at, ", inside ioctl") ? "inside the spin command" : "with the step under way") + ")");
  }
  Check(seg.commands.empty(), c.name + ": no command, seek, read, recalibrate or reset reached the controller" +
                                  (seg.commands.empty() ? "" : " (" + seg.commands.front() + ")"));
  Check(!prog.empty() && prog.size() == qemu.size(), c.name + ": " + std::to_string(prog.size()) +
                                                         " motor-ons in the program's trace, " +
                                                         std::to_string(qemu.size()) + " in QEMU's");
  bool same = prog.size() == qemu.size();
  const unsigned motor = c.drive == 'A' ? 0x10 : 0x20;
  for (std::size_t i = 0; same && i < prog.size(); ++i) {
    same = (prog[i].value & 0xF0) == motor && (qemu[i].value & 0xF0) == motor;
    if (c.backend == "ports") same = same && prog[i].value == qemu[i].value;
  }
  Check(same, c.name + ": every step runs drive " + std::string(1, c.drive) + "'s motor and no other" +
                  (c.backend == "ports" ? ", with the program's own register value" : ""));
  bool all_off = !qemu.empty() && std::all_of(qemu.begin(), qemu.end(), [](const Step& s) { return s.off >= 0; });
  Check(all_off, c.name + ": every motor-on in QEMU's trace is followed by a motor-off");

  // Whole steps: all but a step cut short by the way out. The program counts a step from its
  // countdown write; QEMU sees it from the register write, which on the driver back end comes
  // a few milliseconds later, once the spin command has reached the driver.
  std::size_t whole = qemu.size();
  if (c.way != Way::kRecord && c.way != Way::kResize && whole > 0) whole -= 1;
  std::vector<double> starts = CountdownStarts(o.program);
  double plo = 99, phi = 0, lo = 99, hi = 0;
  bool exact = whole > 0 && starts.size() >= whole, timed = whole > 0;
  for (std::size_t i = 0; i < whole && i < qemu.size() && i < prog.size(); ++i) {
    if (i < starts.size() && prog[i].off >= 0) {
      double ticks = (prog[i].off - starts[i]) / kTick;
      plo = std::min(plo, ticks);
      phi = std::max(phi, ticks);
      exact = exact && ticks >= 17 - 1e-4 && ticks <= 18 + 1e-4;
    }
    if (qemu[i].off < 0) continue;
    double ticks = (qemu[i].off - qemu[i].on) / kTick;
    lo = std::min(lo, ticks);
    hi = std::max(hi, ticks);
    timed = timed && ticks >= 17 - late / kTick && ticks <= 18 + tolerance / kTick;
  }
  Check(exact, c.name + ": whole steps last 17-18 ticks from the countdown write in the program's trace (" +
                   Fmt("%.2f", plo) + " to " + Fmt("%.2f", phi) + ")");
  Check(timed, c.name + ": whole steps last 17-18 ticks in QEMU's trace (" + Fmt("%.2f", lo) + " to " + Fmt("%.2f", hi) +
                   ", allowed " + Fmt("%.0f", late * 1000) + " ms less, " + Fmt("%.0f", tolerance * 1000) + " ms more)");
  int noisy = 0;
  for (const auto& l : o.kernel) noisy += !Contains(l, "FDRAWCMD is deprecated");
  Check(noisy == 0, c.name + ": no kernel log lines during the run" +
                        (noisy ? " (" + std::to_string(noisy) + ", first: " + o.kernel.front() + ")" : ""));

  std::string exit_text = "status " + std::to_string(o.status);
  std::string motor_text;
  switch (c.way) {
    case Way::kRecord:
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
    case Way::kEscThenExit:
      Check(o.status == 0 && prog.size() >= 2 && static_cast<int>(prog.size()) < c.interval,
            c.name + ": the run stops after the current step and Exit ends with status 0 (" + exit_text + ")");
      motor_text = "off at the end of the step";
      break;
    case Way::kTerm:
    case Way::kTermInSpinUp: {
      Check(o.status == 143, c.name + ": exit status 143 (" + exit_text + ")");
      bool program_off = !o.program.empty() && Contains(o.program.back(), "motor-off");
      Check(program_off, c.name + ": the program's trace ends with its own motor-off");

      motor_text = "off by the program";
      break;
    }
    case Way::kKill: {
      Check(o.status == 137, c.name + ": killed by SIGKILL (" + exit_text + ")");
      if (c.backend == "ports") {
        bool guardian = !o.program.empty() && Contains(o.program.back(), "motor-off");
        Check(guardian, c.name + ": the guardian wrote the motor-off line after the kill");
        motor_text = "off by the guardian";
      } else {
        motor_text = "off by the driver's own timer";
      }
      break;
    }
  }
  std::string after;
  std::size_t at = o.at.find("motor-off: ");
  if (at != std::string::npos) after = o.at.substr(at + 11, o.at.find('\n', at) - at - 11);
  if (c.way == Way::kKill) {
    // The guardian acts at once; the driver's spindown timer is about 3 s.
    bool fast_enough = Contains(after, "after ");
    double ms = fast_enough ? std::atof(after.c_str() + 6) : 1e9;
    Check(c.backend == "ports" ? ms < 500 : ms < 6000,
          c.name + ": the motor went off " + (fast_enough ? Fmt("%.0f ms", ms) : "never") + " after the kill");
  }
  char row[320];
  std::snprintf(row, sizeof row, "| %-13s | %-3c | %-35s | %-10s | %-44s | %-22s |", c.backend.c_str(), c.drive,
                WayName(c.way), exit_text.c_str(), motor_text.c_str(), after.empty() ? "-" : after.c_str());
  ways.push_back(row);
}

void PrintReply(const std::string& title, const Reply& r) {
  std::printf("\n-- %s (exit status %d)\n", title.c_str(), r.rc);
  for (const auto& l : r.lines) std::printf("  %s\n", l.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGES_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string images = argv[1], out = argv[2];
  // QEMU's timestamps are the host's: a register write shows when the emulated CPU made it.
  const double late = 0.025;       // s: a spin command reaching the driver's register write
  const double tolerance = 0.010;  // s: the program waking for the tick, and TCG
  std::vector<std::string> ways;
  int id = 1;

  for (int drives : {1, 2}) {
    std::printf("\n#### emulated PC with %d floppy drive%s\n", drives, drives == 1 ? "" : "s");
    Machine m(images, out, "pc" + std::to_string(drives), drives);
    std::vector<Pending> runs;

    Reply equipment = m.Run("dd if=/dev/mem bs=1 skip=1040 count=1 2>/dev/null | od -An -tx1");
    unsigned byte = std::strtoul(equipment.Text().c_str(), nullptr, 16);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    Check((byte & 1) && ((byte >> 6) & 3) + 1 == static_cast<unsigned>(drives),
          "QEMU's BIOS sets the equipment byte for " + std::to_string(drives) + " drive(s): " + hex);

    // The stock Debian module: refused at start, before the screen changes.
    m.Run("insmod /floppy-stock.ko");
    PrintReply("--check-hardware, stock Debian floppy module", m.Run("HDSWEEP_HARDWARE=floppy-driver /hdsweep --check-hardware"));
    const int refusal_id = id++;
    {
      int alt_before = m.tty().AltScreenEntries();
      m.Run("/guest_tool mark " + std::to_string(refusal_id));
      m.Run("start HDSWEEP_HARDWARE=floppy-driver");
      Reply fin = m.Run("finish", 30s);
      m.tty().Pump(200ms);
      std::string err = Reply{0, fin.With("stderr ")}.Text();
      std::printf("\n== stock module refusal\n  %s", err.c_str());
      Check(Contains(fin.Text(), "status 1\n"), "stock module: floppy-driver exits with status 1");
      Check(Contains(err, "CONFIG_BLK_DEV_FD_RAWCMD") && Contains(err, "HDSWEEP_HARDWARE=ports"),
            "stock module: the message names the missing kernel feature and the ports back end");
      Check(m.tty().AltScreenEntries() == alt_before, "stock module: refused before the screen changes");
      Check(fin.With("trace ").empty(), "stock module: nothing in the port trace");
      m.Run("/guest_tool mark 0");
    }
    m.Run("rmmod floppy");

    // Ports, with the driver unloaded.
    PrintReply("--check-hardware, floppy module unloaded", m.Run("HDSWEEP_HARDWARE=ports /hdsweep --check-hardware"));
    std::vector<Case> cases;
    const std::string sfx = drives == 1 ? "-1drive" : "";
    cases.push_back({"ports-A" + sfx, "ports", 'A', 3, Way::kRecord});
    if (drives == 2) {
      cases.push_back({"ports-B", "ports", 'B', 3, Way::kRecord});
      cases.push_back({"ports-term", "ports", 'A', 5, Way::kTerm});
      cases.push_back({"ports-kill", "ports", 'B', 5, Way::kKill});
      cases.push_back({"ports-resize", "ports", 'A', 3, Way::kResize});
      cases.push_back({"ports-esc-exit", "ports", 'B', 5, Way::kEscThenExit});
    }
    for (const Case& c : cases) {
      int case_id = id++;
      runs.push_back({c, case_id, RunCase(m, c, case_id)});
    }

    // The floppy driver with the raw command, built from Debian's source.
    m.Run("insmod /floppy-raw.ko");
    PrintReply("--check-hardware, floppy module with the raw command",
               m.Run("HDSWEEP_HARDWARE=floppy-driver /hdsweep --check-hardware"));
    cases.clear();
    cases.push_back({"driver-A" + sfx, "floppy-driver", 'A', 3, Way::kRecord});
    if (drives == 2) {
      cases.push_back({"driver-B", "floppy-driver", 'B', 3, Way::kRecord});
      cases.push_back({"driver-term-spinup", "floppy-driver", 'A', 5, Way::kTermInSpinUp});
      cases.push_back({"driver-kill", "floppy-driver", 'B', 5, Way::kKill});
      cases.push_back({"driver-resize", "floppy-driver", 'A', 3, Way::kResize});
      cases.push_back({"driver-esc-exit", "floppy-driver", 'B', 5, Way::kEscThenExit});
    }
    for (const Case& c : cases) {
      int case_id = id++;
      runs.push_back({c, case_id, RunCase(m, c, case_id)});
    }
    m.Run("/guest_tool mark 255");
    std::vector<std::string> log = m.PowerOff();
    Check(!log.empty(), "QEMU's register trace was written");
    QemuSegment refusal = Segment(log, refusal_id);
    bool quiet = refusal.commands.empty() &&
                 std::none_of(refusal.dor.begin(), refusal.dor.end(), [](const Write& w) { return (w.value & 0xF0) != 0; });
    Check(quiet, "stock module: no motor switched and no command sent while refusing (" +
                     std::to_string(refusal.dor.size()) + " register writes)");
    for (const Pending& p : runs) Judge(p, log, late, tolerance, ways);
  }

  std::printf("\n#### ways out\n| %-13s | drv | %-35s | %-10s | %-44s | %-22s |\n", "back end", "way out", "exit", "motor",
              "motor off after signal");
  for (const auto& w : ways) std::printf("%s\n", w.c_str());
  std::printf("\n%d passed, %d failed\n", g_passed, g_failed);
  return g_failed ? 1 : 0;
}
