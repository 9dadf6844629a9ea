#pragma once
// What the benchmark's files share: figures, process and terminal helpers, the programs measured
// and the measurements.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness/pty_harness.h"

namespace hs::bench {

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

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
std::string ReadFile(const std::string& path);
bool Executable(const char* path);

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


std::string Num(double x, int decimals);
// "median (min–max, n=N)"
std::string Cell(const Sample& s, int decimals);
std::string Ratio(double ours, double peer);

struct Row {
  Row(std::string f, std::string o) : figure(std::move(f)), ours(std::move(o)) {}
  std::string figure, ours, dialog, whiptail, r_dialog, r_whiptail, goal, met;
};

std::string Met(bool ok, bool known = true);
void Print(const std::vector<Row>& rows);

// ---- processes -------------------------------------------------------------------------

std::optional<rusage> ZombieUsage(pid_t pid);
int PidFd(pid_t pid);
std::optional<double> CpuSeconds(pid_t pid, bool* fine = nullptr);
std::optional<long long> IoField(pid_t pid, const std::string& name);
pid_t FindChild(pid_t parent, const std::string& comm);
// Times its threads went to sleep of their own accord, each ending in a wake-up (voluntary
// context switches).
std::optional<long long> Wakeups(pid_t pid);

// ---- the terminal ----------------------------------------------------------------------

struct Frame {
  bool ok = false;
  double seconds = kNaN;  // from the start to the last byte before the quiet spell
  std::size_t bytes = 0;  // bytes read from `from` up to then
};

Frame WaitDrawn(PtyHarness& h, Clock::time_point start, std::size_t from, const std::function<bool()>& drawn,
                milliseconds quiet = 50ms, milliseconds timeout = 10s);

struct Ending {
  double first_output = kNaN;  // seconds from the key to the first byte it caused
  double exited = kNaN;        // seconds from the key to the end of the process
  std::optional<rusage> usage;
};

Ending EscToExit(PtyHarness& h);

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

// How characters cost: UTF-8 throughout; UTF-8 with single lines and the shade through the
// line-drawing set; one byte per cell.
// kLineDrawingRep: line drawing where a run of one character may be sent once and repeated
// (REP, "\e[nb").
enum class FloorMode { kUtf8, kLineDrawing, kOneByte, kLineDrawingRep };
std::size_t FloorBytes(const PtyHarness& h, FloorMode mode);

// ---- the programs ----------------------------------------------------------------------

struct Options {
  bool quick = false;
  bool dump = false;
  int runs = 10;
  int long_runs = 3;
  int interval = 30;
  bool instructions_only = false;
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

extern std::string g_binary;
// With the port trace (HDSWEEP_PORT_TRACE, into dir/trace) unless told otherwise; users run
// without it.
LaunchOptions Ours(const Workdir& dir, bool port_trace = true);
bool OurMainDrawn(const PtyHarness& h);
// The peers' message box: one line of text in 8x50, or at the main window's 20x48.
LaunchOptions PeerMsgbox(const char* peer, bool main_size = false);
bool PeerMsgboxDrawn(const PtyHarness& h, const char* peer);
LaunchOptions PeerGauge(const char* peer, int n);
void Dump(const char* what, const PtyHarness& h);
std::string Printable(const std::string& bytes);

// ---- the measurements ------------------------------------------------------------------

struct StartFigures {
  Sample start_ms, bytes, esc_first_ms, esc_exit_ms, maxrss_kb;
};

// The floors of the frame a launch drew, in each mode.
struct Floors {
  std::size_t utf8 = 0, line_drawing = 0, one_byte = 0, line_drawing_rep = 0;
  std::string frame;  // the first frame's own bytes, for the first-frame reference
};
void MeasureStart(const LaunchOptions& o, const std::function<bool(const PtyHarness&)>& drawn, StartFigures& f,
                  const char* name, bool dump, Floors* floors = nullptr);
// A child waking once a tick for `seconds`, and the CPU per second it took once it has ended.
pid_t StartTickLoop(int seconds);
double TickLoopCpuPerSecond(pid_t pid, Clock::time_point started);
void MeasureResize(const LaunchOptions& o, const std::function<bool(const PtyHarness&)>& drawn, Sample& bytes,
                   const char* name, Sample* floor = nullptr);

// The floor of each update in log[begin, end): the fewest bytes that turn the screen before it
// into the screen after it (rows x cols, xterm-256color's capabilities, the colours in effect).
std::vector<std::size_t> UpdateFloors(const std::string& log, const std::vector<std::pair<std::size_t, std::size_t>>& updates,
                                      int rows, int cols);

struct RunFigures {
  Sample update_bytes;    // every one-second update, pooled over the runs
  Sample update_floor;    // the floor of each of those updates
  Sample update_ratio;    // each update's bytes over its floor
  Sample update_max;      // the largest update of each run
  Sample cpu_per_second;  // one per run, without the port trace, as users run it
  Sample cpu_traced;      // one per run with the port trace on, for the step lengths
  Sample guardian_cpu;    // the motor guardian's own, beside cpu_per_second
  Sample wakeups_per_second;  // one per run
  Sample step_ticks;      // every step, pooled
  int steps = 0, steps_outside = 0;
  Sample maxrss_kb;       // Headsweep after a whole run
  Sample tick_loop_cpu;   // the bare per-tick loop alongside
  bool fine_cpu = true;
  std::string largest_update;  // bytes of the largest update, for finding out why
  std::string median_update;   // an update of the median size, for the update reference
};

// One run as users run it, with the peers alongside: CPU, wake-ups, updates, memory. With
// `traced`, a run with the port trace instead, for the step lengths and the CPU the trace adds.
void MeasureRun(const Options& opt, RunFigures& ours, std::map<std::string, RunFigures>& peers,
                std::map<std::string, Sample>& peer_cpu, std::map<std::string, Sample>& peer_wakeups, bool dump,
                bool traced);

struct ViewFigures {
  Sample ms, rchar, read_bytes;
  long long log_size = 0;
};

// ---- the references ---------------------------------------------------------------------

extern std::string g_reference;  // the references' binary
// The first-frame reference writing these bytes, measured as a start-up.
void MeasureReferenceStart(const std::string& frame, StartFigures& f, bool dump);
// CPU-seconds per second of the update reference writing these bytes once a second; guarded,
// with a guardian's count of motor-offs read and its timer set each second too.
double ReferenceCpuPerSecond(const std::string& update, int seconds, bool guarded);

// User-space instructions per second of a cleaning run under callgrind (NaN without valgrind).
double InstructionsPerSecond(int short_run, int long_run);

void MeasureView(const Workdir& dir, ViewFigures& f, bool dump);
void WriteBigLog(const std::string& path, long long size);

// Everything one run of the benchmark measured, and the table made of it.
struct Figures {
  StartFigures ours, ours_utf8, dlg, wht, dlg_main, wht_main, reference;
  Floors floors;
  Sample resize_ours, resize_floor, resize_dlg, resize_wht, resize_dlg_main, resize_wht_main;
  ViewFigures view;
  RunFigures run;
  std::map<std::string, RunFigures> peer_runs;
  std::map<std::string, Sample> peer_cpu, peer_wakeups;
  Sample reference_cpu, guarded_reference_cpu;
  double instructions = kNaN;
};
std::vector<Row> Table(Figures fig);

}  // namespace hs::bench
