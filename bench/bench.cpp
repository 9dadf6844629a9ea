// Headsweep against dialog and whiptail, each in a real 80x25 pty (xterm-256color, C.UTF-8):
// start-up, first-frame bytes, progress-update bytes, Esc latency, CPU, step lengths, peak
// memory and the view request on a 100 MB log. Prints one markdown table.
//
//   hs_bench [--quick] [--runs N] [--long-runs N] [--interval S] [--binary PATH] [--dump]
//
// Timings are only comparable within one run of this program on one machine; the peers run
// interleaved with Headsweep so that load changes hit all three alike.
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

#include "e2e/harness/pty_harness.h"

namespace {

using hs::e2e::Key;
using hs::e2e::LaunchOptions;
using hs::e2e::PtyHarness;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr double kTickSeconds = 65536.0 / 1193182.0;
constexpr const char* kKeyLine = "Press F1 for Help / F2 for Log / F10 to Quit";
constexpr const char* kPeerMessage = "Insert Cleaning disk into drive A";
constexpr const char* kDialog = "/usr/bin/dialog";
constexpr const char* kWhiptail = "/usr/bin/whiptail";
const double kNaN = std::nan("");

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool Executable(const char* path) { return access(path, X_OK) == 0; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- figures ---------------------------------------------------------------------------

struct Sample {
  std::vector<double> v;
  void Add(double x) {
    if (!std::isnan(x)) v.push_back(x);
  }
  bool empty() const { return v.empty(); }
  double Median() const {
    if (v.empty()) return kNaN;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
  double Min() const { return v.empty() ? kNaN : *std::min_element(v.begin(), v.end()); }
  double Max() const { return v.empty() ? kNaN : *std::max_element(v.begin(), v.end()); }
};

std::string Num(double x, int decimals) {
  if (std::isnan(x)) return "—";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

// "median (min–max, n=N)"
std::string Cell(const Sample& s, int decimals) {
  if (s.empty()) return "—";
  return Num(s.Median(), decimals) + " (" + Num(s.Min(), decimals) + "–" + Num(s.Max(), decimals) +
         ", n=" + std::to_string(s.v.size()) + ")";
}

std::string Ratio(double ours, double peer) {
  if (std::isnan(ours) || std::isnan(peer) || peer == 0) return "—";
  return Num(ours / peer, 2) + "×";
}

// ---- process helpers -------------------------------------------------------------------

// The child's rusage once it has ended, without reaping it: the harness still reaps it, and
// waitid's raw form (unlike glibc's) hands back the zombie's resource usage.
std::optional<rusage> ZombieUsage(pid_t pid) {
  siginfo_t si{};
  rusage ru{};
  long r = syscall(SYS_waitid, P_PID, pid, &si, WEXITED | WNOHANG | WNOWAIT, &ru);
  if (r != 0 || si.si_pid != pid) return std::nullopt;
  return ru;
}

int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// CPU seconds of all threads. /proc/<pid>/task/*/sched has it to the nanosecond where the kernel
// keeps scheduler statistics; /proc/<pid>/stat only to the clock tick (10 ms), too coarse for
// 0.001 of 30 s. `fine` says which one answered.
std::optional<double> CpuSeconds(pid_t pid, bool* fine = nullptr) {
  double total = 0;
  bool any = false;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::istringstream in(ReadFile(tasks + "/" + e->d_name + "/sched"));
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("se.sum_exec_runtime", 0) != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        total += std::atof(line.c_str() + colon + 1) / 1000.0;  // ms
        any = true;
      }
    }
    closedir(d);
  }
  if (any) {
    if (fine) *fine = true;
    return total;
  }
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  auto paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream f(stat.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; f >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  if (fine) *fine = false;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One field of /proc/<pid>/io ("rchar", "read_bytes").
std::optional<long long> IoField(pid_t pid, const std::string& name) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/io"));
  std::string key;
  long long value;
  while (in >> key >> value) {
    if (key == name + ":") return value;
  }
  return std::nullopt;
}

// A descendant of `parent` running `comm` (the peer behind a shell pipeline).
pid_t FindChild(pid_t parent, const std::string& comm) {
  DIR* d = opendir("/proc");
  if (!d) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(d)) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::string stat = ReadFile("/proc/" + std::string(e->d_name) + "/stat");
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream f(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    f >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == comm) {
      found = pid;
      break;
    }
  }
  closedir(d);
  return found;
}

// ---- waiting on the terminal -----------------------------------------------------------

struct Frame {
  bool ok = false;
  double seconds = kNaN;  // from the start to the last byte before the quiet spell
  std::size_t bytes = 0;  // bytes read from `from` up to then
};

// Pumps until drawn() holds and no output has come for `quiet`. The figure ends at the last
// byte, not after the quiet spell, which only proves that the frame was complete.
Frame WaitDrawn(PtyHarness& h, Clock::time_point start, std::size_t from, const std::function<bool()>& drawn,
                milliseconds quiet = 50ms, milliseconds timeout = 10s) {
  Clock::time_point last = start;
  bool seen = false;
  for (;;) {
    Clock::time_point now = Clock::now();
    if (seen && now - last >= quiet) return {true, Seconds(last - start), h.TotalBytes() - from};
    if (now - start > timeout) return {};
    auto wait = seen ? std::chrono::duration_cast<milliseconds>(quiet - (now - last)) : 10ms;
    if (h.Pump(std::max(wait, 1ms)) > 0) last = Clock::now();
    if (!seen) seen = drawn();
  }
}

struct Ending {
  double first_output = kNaN;  // seconds from the key to the first byte it caused
  double exited = kNaN;        // seconds from the key to the end of the process
  std::optional<rusage> usage;
};

// Sends Esc and times its effect: the first output (the screen being restored) and the exit.
Ending EscToExit(PtyHarness& h) {
  Ending out;
  int pfd = PidFd(h.pid());
  h.Pump();
  std::size_t before = h.TotalBytes();
  Clock::time_point t0 = Clock::now();
  h.Press(Key::kEsc);
  for (;;) {
    h.Pump();
    Clock::time_point now = Clock::now();
    if (std::isnan(out.first_output) && h.TotalBytes() > before) out.first_output = Seconds(now - t0);
    bool ended;
    if (pfd >= 0) {
      pollfd p{pfd, POLLIN, 0};
      timespec ts{0, 200000};
      ended = ppoll(&p, 1, &ts, nullptr) > 0;
    } else {
      timespec ts{0, 200000};
      nanosleep(&ts, nullptr);
      ended = ZombieUsage(h.pid()).has_value();
    }
    if (ended) {
      out.exited = Seconds(Clock::now() - t0);
      // Output written just before the exit arrives with it.
      h.Pump();
      if (std::isnan(out.first_output) && h.TotalBytes() > before) out.first_output = out.exited;
      break;
    }
    if (now - t0 > 5s) break;
  }
  if (pfd >= 0) close(pfd);
  out.usage = ZombieUsage(h.pid());
  h.WaitExit(5s);
  return out;
}

// Output of one harness with the time each read arrived, for telling updates apart.
struct Recorder {
  explicit Recorder(PtyHarness& harness) : h(&harness) {}
  PtyHarness* h;
  struct Chunk {
    double t;
    std::size_t bytes;
    std::size_t end;  // log offset after the chunk
  };
  std::vector<Chunk> chunks;
  Clock::time_point origin = Clock::now();
  void Poll() {
    std::size_t n = h->Pump();
    if (n) chunks.push_back({Seconds(Clock::now() - origin), n, h->TotalBytes()});
  }
  // Runs of output separated by more than `gap` seconds: one per screen update.
  struct Burst {
    double t;
    std::size_t bytes;
    std::size_t begin, end;  // log offsets
  };
  std::vector<Burst> Bursts(double gap = 0.25) const {
    std::vector<Burst> out;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const Chunk& c = chunks[i];
      if (out.empty() || c.t - chunks[i - 1].t > gap) out.push_back({c.t, 0, c.end - c.bytes, c.end});
      out.back().bytes += c.bytes;
      out.back().end = c.end;
    }
    return out;
  }
};

// ---- the first-frame floor -------------------------------------------------------------

// The least a terminal must be sent to show a screen from an unknown state: set the background
// of the blank cells and clear ("\e[2J"), then draw every cell that differs from a cleared one.
//  - Each row's first such cell costs a CUP ("\e[r;cH"); a gap of cleared cells inside a row
//    costs the cheaper of a CUF ("\e[nC") or writing the blanks (when the background allows).
//  - A run of k blanks in another background costs the cheaper of k spaces or an ECH and a CUF
//    past it ("\e[kX\e[kC"), as a form's interior does.
//  - Colours change with the shortest SGR; the foreground only matters under a visible
//    character, so blanks never force one.
//  - A character costs its UTF-8 bytes, or 1 for a terminal with a one-byte code page where the
//    box-drawing characters are single bytes; the ~940-byte estimate for our main window is that
//    second figure (its 48x20 window is 960 cells, most of them single bytes or blank runs).
// Modes (alternate screen, cursor, mouse) are not counted: the floor is the drawing alone, and
// repeat sequences (REP) are left out as few terminals and emulators honour them.
struct Attr {
  int fg = -2, bg = -2;  // -2: unknown, -1: terminal default
  bool bold = false;
};

std::string ColourParam(int c, bool background) {
  if (c < 0) return background ? "49" : "39";
  if (c < 8) return std::to_string((background ? 40 : 30) + c);
  return std::to_string((background ? 100 : 90) + c - 8);
}

std::size_t SgrCost(Attr& cur, int fg, int bg, bool bold, bool visible) {
  std::vector<std::string> params;
  if (visible && bold != cur.bold) params.push_back(bold ? "1" : "22");
  if (visible && fg != cur.fg) params.push_back(ColourParam(fg, false));
  if (bg != cur.bg) params.push_back(ColourParam(bg, true));
  if (params.empty()) return 0;
  if (visible) {
    cur.fg = fg;
    cur.bold = bold;
  }
  cur.bg = bg;
  std::size_t n = 3;  // ESC [ ... m
  for (std::size_t i = 0; i < params.size(); ++i) n += params[i].size() + (i ? 1 : 0);
  return n;
}

std::size_t Digits(int n) { return std::to_string(n).size(); }

std::size_t FloorBytes(const PtyHarness& h, bool utf8) {
  struct C {
    std::string text;
    int fg, bg;
    bool bold;
  };
  std::vector<std::vector<C>> cells(h.rows(), std::vector<C>(h.cols()));
  std::map<int, int> blank_bg;
  for (int r = 0; r < h.rows(); ++r)
    for (int c = 0; c < h.cols(); ++c) {
      hs::e2e::Cell x = h.CellAt(r, c);
      // Colours as shown; the terminal's default stays the default (it costs the same to set),
      // and reverse video counts as the explicit colours it shows.
      int fg = !x.reverse && x.default_fg ? -1 : x.fg;
      int bg = !x.reverse && x.default_bg ? -1 : x.bg;
      cells[r][c] = {x.text, fg, bg, x.bold};
      if (x.text == " ") ++blank_bg[bg];
    }
  int clear_bg = -1;
  int most = -1;
  for (auto [bg, n] : blank_bg)
    if (n > most) most = n, clear_bg = bg;

  Attr cur;
  std::size_t total = SgrCost(cur, -1, clear_bg, false, false) + 4;  // "\e[2J"
  auto cleared = [&](const C& c) { return c.text == " " && c.bg == clear_bg; };
  for (int r = 0; r < h.rows(); ++r) {
    const std::vector<C>& row = cells[r];
    int cursor = -1;  // column the cursor is at in this row, -1: elsewhere
    for (int c = 0; c < h.cols();) {
      const C& x = row[c];
      if (cleared(x)) {
        ++c;
        continue;
      }
      if (cursor < 0) {
        total += 4 + Digits(r + 1) + Digits(c + 1);
      } else if (cursor < c) {
        std::size_t gap = static_cast<std::size_t>(c - cursor);
        std::size_t move = 3 + Digits(c - cursor);
        total += (cur.bg == clear_bg && gap <= move) ? gap : move;
      }
      if (x.text == " ") {
        int k = 1;
        while (c + k < h.cols() && row[c + k].text == " " && row[c + k].bg == x.bg) ++k;
        total += SgrCost(cur, x.fg, x.bg, x.bold, false);
        total += std::min<std::size_t>(static_cast<std::size_t>(k), 2 * (3 + Digits(k)));
        c += k;
      } else {
        total += SgrCost(cur, x.fg, x.bg, x.bold, true);
        total += utf8 ? x.text.size() : 1;
        ++c;
      }
      cursor = c;
    }
  }
  return total;
}

// ---- the programs ----------------------------------------------------------------------

struct Options {
  bool quick = false;
  bool dump = false;
  int runs = 10;
  int long_runs = 3;
  int interval = 30;
};

struct Workdir {
  std::string path;
  Workdir() {
    char tmpl[] = "/tmp/hs-bench-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
    std::filesystem::copy_file(std::string(HDSWEEP_SOURCE_DIR) + "/data/hdsweep.hlp", path + "/hdsweep.hlp");
  }
  ~Workdir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string g_binary = HDSWEEP_BINARY;

LaunchOptions Ours(const Workdir& dir) {
  LaunchOptions o;
  o.path = g_binary;
  o.workdir = dir.path;
  o.env = {{"HDSWEEP_HARDWARE", "simulated"},
           {"HDSWEEP_EQUIPMENT", "0x41"},
           {"HDSWEEP_PORT_TRACE", dir / "trace"},
           {"HDSWEEP_PRINTER", dir / "printer"}};
  return o;
}

bool OurMainDrawn(const PtyHarness& h) { return h.HasText(kKeyLine) && h.HasText("Drive B: cleaned"); }

LaunchOptions PeerMsgbox(const char* peer) {
  LaunchOptions o;
  o.path = peer;
  o.args = {"--msgbox", kPeerMessage, "8", "50"};
  return o;
}

bool PeerMsgboxDrawn(const PtyHarness& h, const char* peer) {
  return h.HasText(kPeerMessage) && h.HasText(peer == kDialog ? "<  OK  >" : "<Ok>");
}

// A gauge fed one percentage a second, as a script would drive it for an n-second run.
LaunchOptions PeerGauge(const char* peer, int n) {
  std::string script = "i=0; while [ $i -le " + std::to_string(n) + " ]; do echo $((i*100/" + std::to_string(n) +
                       ")); [ $i -lt " + std::to_string(n) + " ] && sleep 1; i=$((i+1)); done | " + peer +
                       " --gauge 'Cleaning drive A' 10 60 0";
  return PtyHarness::Shell(script);
}

void Dump(const char* what, const PtyHarness& h) {
  std::fprintf(stderr, "---- %s ----\n%s", what, h.Dump().c_str());
}

std::string Printable(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1b) s += "\\e";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else s.push_back(static_cast<char>(c));
  }
  return s;
}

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

struct StartFigures {
  Sample start_ms, bytes, esc_first_ms, esc_exit_ms, maxrss_kb;
};

// One launch: start-up to the drawn window, its bytes, then Esc to exit and the peak memory.
void MeasureStart(const LaunchOptions& o, const std::function<bool(const PtyHarness&)>& drawn, StartFigures& f,
                  const char* name, bool dump, std::size_t* floor_utf8 = nullptr, std::size_t* floor_byte = nullptr) {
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
  if (floor_utf8) *floor_utf8 = FloorBytes(h, true);
  if (floor_byte) *floor_byte = FloorBytes(h, false);
  Ending e = EscToExit(h);
  f.esc_first_ms.Add(e.first_output * 1000);
  f.esc_exit_ms.Add(e.exited * 1000);
  if (e.usage) f.maxrss_kb.Add(static_cast<double>(e.usage->ru_maxrss));
}

// One launch: the bytes of a resize from 80x25 to 100x30 once the window is drawn, up to the
// quiet spell after it.
void MeasureResize(const LaunchOptions& o, const std::function<bool(const PtyHarness&)>& drawn, Sample& bytes,
                   const char* name) {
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
  EscToExit(h);
}

struct RunFigures {
  Sample update_bytes;    // every one-second update, pooled over the runs
  Sample update_max;      // the largest update of each run
  Sample cpu_per_second;  // one per run
  Sample step_ticks;      // every step, pooled
  int steps = 0, steps_outside = 0;
  Sample maxrss_kb;       // Headsweep after a whole run
  Sample tick_loop_cpu;   // the bare per-tick loop alongside
  bool fine_cpu = true;
  std::string largest_update;  // bytes of the largest update, for finding out why
};

// Bytes of the bursts between the first (the run starting / the first frame) and the last (the
// run ending / the peer leaving).
void AddUpdates(const Recorder& r, RunFigures& f, const PtyHarness& h) {
  auto bursts = r.Bursts();
  double biggest = 0;
  for (std::size_t i = 1; i + 1 < bursts.size(); ++i) {
    f.update_bytes.Add(static_cast<double>(bursts[i].bytes));
    if (static_cast<double>(bursts[i].bytes) > biggest) {
      biggest = static_cast<double>(bursts[i].bytes);
      f.largest_update = h.Log().substr(bursts[i].begin, bursts[i].end - bursts[i].begin);
    }
  }
  if (biggest > 0) f.update_max.Add(biggest);
}

struct PeerRun {
  const char* peer;
  std::unique_ptr<PtyHarness> h;
  std::unique_ptr<Recorder> rec;
  pid_t child = -1;
  // CPU samples taken as each chunk arrived: (time, cpu seconds).
  std::vector<std::pair<double, double>> cpu;
  bool done = false;
};

// One whole run of Headsweep's progress window (interval n), side by side with each peer's gauge
// fed for n seconds. They run at once to keep the benchmark short: all of them sleep nearly all
// the time, so they do not compete for a core.
void MeasureRun(const Options& opt, RunFigures& ours, std::map<std::string, RunFigures>& peers,
                std::map<std::string, Sample>& peer_cpu, bool dump) {
  Workdir dir;
  PtyHarness h(Ours(dir));
  auto fail = [&](const char* what) { std::fprintf(stderr, "run: %s\n%s", what, h.Dump().c_str()); };
  if (!WaitDrawn(h, Clock::now(), 0, [&] { return OurMainDrawn(h); }).ok) return fail("main window not drawn");
  h.Alt('a');
  if (!h.WaitForText("Ready to Clean drive")) return fail("no cleaning prompt");
  h.Press(Key::kEnter);
  if (!h.WaitForText("Total Time: 30 Seconds")) return fail("no progress window");
  h.Press(Key::kTab);
  h.Press(Key::kTab);
  for (int i = opt.interval; i < 30; ++i) h.Press(Key::kUp);
  if (!h.WaitForText("Total Time: " + std::to_string(opt.interval) + " Seconds")) return fail("interval not set");
  h.WaitQuiet(100ms, 5s);

  std::vector<PeerRun> runs;
  for (const char* peer : {kDialog, kWhiptail}) {
    if (!Executable(peer)) continue;
    PeerRun p;
    p.peer = peer;
    p.h = std::make_unique<PtyHarness>(PeerGauge(peer, opt.interval));
    p.rec = std::make_unique<Recorder>(*p.h);
    runs.push_back(std::move(p));
  }

  Recorder rec(h);
  Clock::time_point loop_start = Clock::now();
  pid_t loop = StartTickLoop(opt.interval);
  bool fine = true;
  std::optional<double> cpu0 = CpuSeconds(h.pid(), &fine);
  Clock::time_point t0 = Clock::now();
  h.Alt('c');
  std::optional<double> cpu1;
  Clock::time_point t1;
  auto deadline = t0 + std::chrono::seconds(opt.interval + 20);
  bool ours_done = false;
  while (Clock::now() < deadline) {
    rec.Poll();
    if (!ours_done && h.HasText("Log Note")) {
      cpu1 = CpuSeconds(h.pid());
      t1 = Clock::now();
      ours_done = true;
    }
    bool all = ours_done;
    for (PeerRun& p : runs) {
      if (p.done) continue;
      p.rec->Poll();
      if (p.child < 0) p.child = FindChild(p.h->pid(), std::string(p.peer).substr(std::string(p.peer).rfind('/') + 1));
      if (!p.rec->chunks.empty() && p.child > 0) {
        auto& last = p.rec->chunks.back();
        if (p.cpu.empty() || p.cpu.back().first != last.t) {
          if (auto c = CpuSeconds(p.child)) p.cpu.emplace_back(last.t, *c);
        }
      }
      if (!p.h->Running()) {
        p.h->WaitExit(1s);
        p.done = true;
      }
      all = all && p.done;
    }
    if (all) break;
    timespec ts{0, 2000000};
    nanosleep(&ts, nullptr);
  }
  ours.tick_loop_cpu.Add(TickLoopCpuPerSecond(loop, loop_start));
  if (!ours_done) return fail("no Log Note window");
  if (dump) Dump("Headsweep at the end of a run", h);
  AddUpdates(rec, ours, h);
  if (dump) {
    for (const auto& b : rec.Bursts())
      std::fprintf(stderr, "update at %.3f s, %zu bytes: %s\n", b.t, b.bytes,
                   Printable(h.Log().substr(b.begin, b.end - b.begin)).c_str());
  }
  if (cpu0 && cpu1) ours.cpu_per_second.Add((*cpu1 - *cpu0) / Seconds(t1 - t0));
  ours.fine_cpu = ours.fine_cpu && fine;

  for (PeerRun& p : runs) {
    RunFigures& f = peers[p.peer];
    AddUpdates(*p.rec, f, *p.h);
    // CPU between the first update and the last one, while the peer was surely alive.
    auto bursts = p.rec->Bursts();
    if (bursts.size() >= 3 && p.cpu.size() >= 2) {
      double from = bursts[1].t, to = bursts[bursts.size() - 2].t;
      std::optional<std::pair<double, double>> a, b;
      for (auto& s : p.cpu) {
        if (s.first <= from) a = s;
        if (s.first <= to + 0.2) b = s;
      }
      if (a && b && b->first > a->first) peer_cpu[p.peer].Add((b->second - a->second) / (b->first - a->first));
    }
  }

  // The note as offered, then leave; the peak memory after a whole run.
  h.Press(Key::kEnter);
  if (!h.WaitFor([&] { return !h.HasText("Log Note") && h.HasText(kKeyLine); })) return fail("note not saved");
  h.WaitQuiet(100ms, 5s);
  Ending e = EscToExit(h);
  if (e.usage) ours.maxrss_kb.Add(static_cast<double>(e.usage->ru_maxrss));

  // Each step: the countdown written, to the motor-off it causes.
  std::istringstream trace(ReadFile(dir / "trace"));
  std::string line;
  double started = kNaN;
  while (std::getline(trace, line)) {
    std::istringstream f(line);
    double t;
    std::string what;
    f >> t >> what;
    if (what == "write-mem") started = t;
    if (what == "motor-off" && !std::isnan(started)) {
      double ticks = (t - started) / kTickSeconds;
      ours.step_ticks.Add(ticks);
      ++ours.steps;
      long whole = std::lround(ticks);
      if (whole < 17 || whole > 18) ++ours.steps_outside;
      started = kNaN;
    }
  }
}

struct ViewFigures {
  Sample ms, rchar, read_bytes;
  long long log_size = 0;
};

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

// ---- the table -------------------------------------------------------------------------

struct Row {
  Row(std::string f, std::string o) : figure(std::move(f)), ours(std::move(o)) {}
  std::string figure, ours, dialog, whiptail, r_dialog, r_whiptail, goal, met;
};

std::string Met(bool ok, bool known = true) { return known ? (ok ? "yes" : "**no**") : "—"; }

void Print(const std::vector<Row>& rows) {
  std::printf("| figure | Headsweep | dialog | whiptail | ÷ dialog | ÷ whiptail | goal | met |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.ours.c_str(), r.dialog.c_str(),
                r.whiptail.c_str(), r.r_dialog.c_str(), r.r_whiptail.c_str(), r.goal.c_str(), r.met.c_str());
}

int Usage() {
  std::fprintf(stderr, "usage: hs_bench [--quick] [--runs N] [--long-runs N] [--interval S] [--binary PATH] [--dump]\n");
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
  const bool have_dialog = Executable(kDialog), have_whiptail = Executable(kWhiptail);
  if (!have_dialog || !have_whiptail) std::fprintf(stderr, "hs_bench: dialog or whiptail missing; run bench/setup.sh\n");

  // Start-up, first frame, Esc and memory: the three programs in turn, run after run.
  StartFigures ours, dlg, wht;
  std::size_t floor_utf8 = 0, floor_byte = 0;
  for (int r = 0; r < opt.runs; ++r) {
    std::fprintf(stderr, "start-up run %d/%d\n", r + 1, opt.runs);
    {
      Workdir dir;
      MeasureStart(Ours(dir), OurMainDrawn, ours, "Headsweep", opt.dump && r == 0, r == 0 ? &floor_utf8 : nullptr,
                   r == 0 ? &floor_byte : nullptr);
    }
    if (have_dialog)
      MeasureStart(PeerMsgbox(kDialog), [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kDialog); }, dlg,
                   "dialog", opt.dump && r == 0);
    if (have_whiptail)
      MeasureStart(PeerMsgbox(kWhiptail), [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kWhiptail); }, wht,
                   "whiptail", opt.dump && r == 0);
  }

  // A resize, each program in turn.
  Sample resize_ours, resize_dlg, resize_wht;
  for (int r = 0; r < opt.runs; ++r) {
    std::fprintf(stderr, "resize run %d/%d\n", r + 1, opt.runs);
    {
      Workdir dir;
      MeasureResize(Ours(dir), OurMainDrawn, resize_ours, "Headsweep");
    }
    if (have_dialog)
      MeasureResize(PeerMsgbox(kDialog), [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kDialog); }, resize_dlg,
                    "dialog");
    if (have_whiptail)
      MeasureResize(PeerMsgbox(kWhiptail), [](const PtyHarness& h) { return PeerMsgboxDrawn(h, kWhiptail); },
                    resize_wht, "whiptail");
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
  std::map<std::string, Sample> peer_cpu;
  for (int r = 0; r < opt.long_runs; ++r) {
    std::fprintf(stderr, "%d-second run %d/%d\n", opt.interval, r + 1, opt.long_runs);
    MeasureRun(opt, run, peer_runs, peer_cpu, opt.dump && r == 0);
  }

  // ---- the table ----
  std::vector<Row> rows;
  auto peer_cells = [&](Row& row, const Sample& ours_s, const Sample& d, const Sample& w, int decimals) {
    row.dialog = Cell(d, decimals);
    row.whiptail = Cell(w, decimals);
    row.r_dialog = Ratio(ours_s.Median(), d.Median());
    row.r_whiptail = Ratio(ours_s.Median(), w.Median());
  };
  {
    Row r{"start to window drawn, from exec (ms; msgbox for the peers)", Cell(ours.start_ms, 1)};
    peer_cells(r, ours.start_ms, dlg.start_ms, wht.start_ms, 1);
    r.goal = "≤ 1.0× dialog";
    r.met = Met(ours.start_ms.Median() <= dlg.start_ms.Median(), !ours.start_ms.empty() && !dlg.start_ms.empty());
    rows.push_back(r);
  }
  {
    Row r{"bytes of that first frame", Cell(ours.bytes, 0)};
    peer_cells(r, ours.bytes, dlg.bytes, wht.bytes, 0);
    double f = static_cast<double>(floor_utf8);
    r.goal = "≤ 1.2× floor";
    r.met = Met(ours.bytes.Median() <= 1.2 * f, !ours.bytes.empty() && floor_utf8 > 0);
    rows.push_back(r);
    Row u{"floor of our first frame, UTF-8 (bytes)", std::to_string(floor_utf8)};
    u.goal = "frame ÷ floor: " + Ratio(ours.bytes.Median(), f);
    rows.push_back(u);
    const double fb = static_cast<double>(floor_byte);
    Row b{"floor of our first frame, one byte per cell (bytes)", std::to_string(floor_byte)};
    b.goal = "frame ÷ floor: " + Ratio(ours.bytes.Median(), fb);
    b.met = Met(ours.bytes.Median() <= 1.2 * fb, !ours.bytes.empty() && floor_byte > 0);
    rows.push_back(b);
  }
  {
    Row r{"bytes of a resize, 80x25 to 100x30", Cell(resize_ours, 0)};
    peer_cells(r, resize_ours, resize_dlg, resize_wht, 0);
    r.goal = "≤ 1.0× dialog";
    r.met = Met(resize_ours.Median() <= resize_dlg.Median(), !resize_ours.empty() && !resize_dlg.empty());
    rows.push_back(r);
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
    Row r{"CPU per second of a cleaning run (" + std::string(run.fine_cpu ? "scheduler ns" : "clock ticks") + ")",
          Cell(run.cpu_per_second, 6)};
    peer_cells(r, run.cpu_per_second, peer_cpu[kDialog], peer_cpu[kWhiptail], 6);
    r.goal = "≤ 0.001";
    r.met = Met(run.cpu_per_second.Max() <= 0.001, !run.cpu_per_second.empty());
    rows.push_back(r);
    Row t{"CPU per second of a bare loop waking once a tick (this machine's reference)", Cell(run.tick_loop_cpu, 6)};
    rows.push_back(t);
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
    r.goal = "≤ 1.0× dialog";
    r.met = Met(ours.maxrss_kb.Median() <= dlg.maxrss_kb.Median(), !ours.maxrss_kb.empty() && !dlg.maxrss_kb.empty());
    rows.push_back(r);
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
  std::printf("\n%d runs each for start-up, Esc, memory and the view request. The update, CPU and step figures come "
              "from %d cleaning run(s) of %d s%s, with the peers' gauges fed one percentage a second alongside; the "
              "updates leave out the run's first frame and its last (100%% with the Log Note window), the peers' "
              "their first frame and their exit.\n",
              opt.runs, opt.long_runs, opt.interval,
              opt.long_runs < opt.runs ? " (fewer repetitions than the other figures, as each takes the whole interval)" : "");
  if (opt.dump && !run.largest_update.empty())
    std::fprintf(stderr, "largest update: %s\n", Printable(run.largest_update).c_str());
  return 0;
}
