#include "platform/hardware/pc_hardware.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace hs {

std::string ErrnoText(int e) {
  // Fixed English for the cases users meet, whatever the locale makes of strerror.
  switch (e) {
    case EACCES: return "Permission denied";
    case EPERM: return "Operation not permitted";
    case ENOENT:
    case ENXIO:
    case ENODEV: return "no such device";
    case EBUSY: return "Device or resource busy";
    default: return std::strerror(e);
  }
}

// ---- trace ----

namespace {

// A trace line built by hand: it is written at every register write of a run, where printf's
// format parsing would cost more than the rest of the write.
class TraceText {
 public:
  void Decimal(unsigned long long v, int digits = 1) {
    char d[20];
    int n = 0;
    do {
      d[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    for (; n < digits; --digits) Push('0');
    while (n) Push(d[--n]);
  }
  void Hex(unsigned v, int digits) {
    char d[8];
    int n = 0;
    do {
      d[n++] = "0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v);
    for (; n < digits; --digits) Push('0');
    while (n) Push(d[--n]);
  }
  void Text(const char* s) {
    while (*s) Push(*s++);
  }
  void Push(char c) {
    if (len_ < sizeof text_) text_[len_] = c;
    ++len_;
  }
  // Empty where the line would not fit.
  std::string_view View() const { return len_ <= sizeof text_ ? std::string_view(text_, len_) : std::string_view(); }

 private:
  char text_[63];
  std::size_t len_ = 0;
};

}  // namespace

namespace {
// "seconds.micros " of a trace time.
void Stamp(TraceText& t, Clock::Duration since_origin) {
  const auto ns = static_cast<unsigned long long>(since_origin.count());
  t.Decimal(ns / 1000000000ULL);
  t.Push('.');
  t.Decimal(ns % 1000000000ULL / 1000ULL, 6);
  t.Push(' ');
}
}  // namespace

std::unique_ptr<FileTraceSink> FileTraceSink::Open(Syscalls& sys, const std::string& path) {
  int fd = sys.Open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw std::runtime_error("hdsweep: cannot open the port trace file " + path + ": " + ErrnoText(-fd));
  }
  return std::unique_ptr<FileTraceSink>(new FileTraceSink(sys, fd));
}

namespace {
// Read by the crash path, so double-buffered: a signal landing mid-update sees the old line.
struct EmergencyTraceLine {
  std::atomic<Syscalls*> sys{nullptr};
  std::atomic<int> fd{-1};
  std::atomic<int> slot{-1};  // the slot holding the line, -1 for none
  Clock* clock[2] = {};
  Clock::TimePoint origin[2] = {};
  char rest[2][64] = {};
  std::size_t len[2] = {};
};
EmergencyTraceLine g_trace_line;
}  // namespace

FileTraceSink::~FileTraceSink() {
  if (g_trace_line.fd.load() == fd_) {
    g_trace_line.slot.store(-1);
    g_trace_line.fd.store(-1);
  }
  sys_.Close(fd_);
}

void FileTraceSink::SetEmergencyLine(Clock& clock, Clock::TimePoint origin, std::string_view rest) noexcept {
  if (rest.empty() || rest.size() > sizeof g_trace_line.rest[0]) {
    g_trace_line.slot.store(-1);
    return;
  }
  const int next = g_trace_line.slot.load() == 0 ? 1 : 0;
  g_trace_line.clock[next] = &clock;
  g_trace_line.origin[next] = origin;
  std::memcpy(g_trace_line.rest[next], rest.data(), rest.size());
  g_trace_line.len[next] = rest.size();
  g_trace_line.sys.store(&sys_);
  g_trace_line.fd.store(fd_);
  g_trace_line.slot.store(next);
}

void FileTraceSink::WriteLine(std::string_view line) noexcept {
  char buf[128];
  if (line.size() + 1 > sizeof buf) return;  // our lines are about 30 characters
  std::memcpy(buf, line.data(), line.size());
  buf[line.size()] = '\n';
  // One write with O_APPEND: a line is never split by a concurrent writer or a kill.
  sys_.Write(fd_, buf, line.size() + 1);
}

// ---- emergency ----

namespace {
struct EmergencyState {
  std::atomic<const void*> owner{nullptr};
  std::atomic<Syscalls*> sys{nullptr};
  std::atomic<MotorLine::Kind> kind{MotorLine::Kind::kNone};
  std::atomic<int> fd[2]{-1, -1};
};
EmergencyState g_emergency;
}  // namespace

void EmulatedBiosHardware::ArmEmergency(const void* owner, Syscalls& sys, const MotorLine& line) noexcept {
  g_emergency.owner.store(nullptr);
  g_emergency.sys.store(&sys);
  g_emergency.kind.store(line.kind);
  g_emergency.fd[0].store(line.fd[0]);
  g_emergency.fd[1].store(line.fd[1]);
  g_emergency.owner.store(owner);
}

void EmulatedBiosHardware::DisarmEmergency(const void* owner) noexcept {
  const void* expected = owner;
  g_emergency.owner.compare_exchange_strong(expected, nullptr);
}

void EmergencyMotorsOff() noexcept {
  int saved_errno = errno;
  Syscalls* sys = g_emergency.sys.load();
  if (g_emergency.owner.load() != nullptr && sys != nullptr) {
    MotorLine line;
    line.kind = g_emergency.kind.load();
    line.fd[0] = g_emergency.fd[0].load();
    line.fd[1] = g_emergency.fd[1].load();
    // Which drives are spinning is not known here.
    SwitchMotorsOff(*sys, line, kSpinningUnknown);
  }
  // Taken, so a second way out does not report the same motor-off again.
  const int line = g_trace_line.slot.exchange(-1);
  Syscalls* trace_sys = g_trace_line.sys.load();
  if (line >= 0 && trace_sys != nullptr) {
    // Stamped now, not when the motor went on: after a stop or at a step's end the two differ.
    TraceText t;
    Stamp(t, g_trace_line.clock[line]->Now() - g_trace_line.origin[line]);
    for (std::size_t i = 0; i < g_trace_line.len[line]; ++i) t.Push(g_trace_line.rest[line][i]);
    t.Push('\n');
    const std::string_view text = t.View();
    if (!text.empty()) trace_sys->Write(g_trace_line.fd.load(), text.data(), text.size());
  }
  errno = saved_errno;
}

// ---- the emulated BIOS ----

namespace {
// One tick is 65536 / 1193182 s; kept as a fraction so tick times are exact to the nanosecond.
constexpr std::int64_t kTickNumerator = 65536LL * 1000000000LL;  // ns
constexpr std::int64_t kTickDenominator = 1193182;
// How long after the expiry the guardian's report of its motor-off is looked for: its wait and
// ours both end on the millisecond after the expiry, and it has a write and a send to make.
constexpr std::chrono::milliseconds kGuardianReportLead{3};
}  // namespace

EmulatedBiosHardware::EmulatedBiosHardware(Clock& clock, std::unique_ptr<TraceSink> trace, std::uint8_t equipment)
    : clock_(clock), trace_(std::move(trace)), equipment_(equipment), origin_(clock.Now()) {}

Clock::TimePoint EmulatedBiosHardware::TickTime(std::int64_t tick) const {
  __int128 ns = static_cast<__int128>(tick) * kTickNumerator / kTickDenominator;
  return origin_ + Clock::Duration(static_cast<std::int64_t>(ns));
}

std::int64_t EmulatedBiosHardware::TicksAt(Clock::TimePoint t) const {
  std::int64_t elapsed = (t - origin_).count();
  if (elapsed <= 0) return 0;
  auto tick = static_cast<std::int64_t>(static_cast<__int128>(elapsed) * kTickDenominator / kTickNumerator);
  // TickTime rounds down, so the tick after the estimate may already have fallen.
  while (TickTime(tick + 1) <= t) ++tick;
  return tick;
}


void WriteTraceLine(TraceSink& sink, Clock::Duration since_origin, const char* what, unsigned width,
                    std::uint32_t where, std::uint8_t value) noexcept {
  // "seconds.micros op where value"
  TraceText t;
  Stamp(t, since_origin);
  t.Text(what);
  t.Push(' ');
  t.Hex(where, static_cast<int>(width));
  t.Push(' ');
  t.Hex(value, 2);
  if (!t.View().empty()) sink.WriteLine(t.View());
}

void EmulatedBiosHardware::Trace(Clock::TimePoint t, const char* what, unsigned width, std::uint32_t where,
                                 std::uint8_t value) noexcept {
  if (!trace_) return;
  WriteTraceLine(*trace_, t - origin_, what, width, where, value);
  if (where != pc::kDigitalOutputPort) return;
  // While a motor runs, a crash's motor-off is made ready: the crash path cannot build it.
  if ((value & 0xF0) == 0) {
    trace_->SetEmergencyLine(clock_, origin_, {});
    return;
  }
  TraceText rest;
  rest.Text("motor-off ");
  rest.Hex(where, static_cast<int>(width));
  rest.Push(' ');
  rest.Hex(pc::kMotorsOff, 2);
  trace_->SetEmergencyLine(clock_, origin_, rest.View());
}

void EmulatedBiosHardware::SwitchOffHere(Clock::TimePoint t) {
  expiry_pending_ = false;
  ApplyMotorsOff();
  dor_ = pc::kMotorsOff;
  // Stamped with the moment of the write, which after a stop is later than the expiry.
  Trace(t, "motor-off", 4, pc::kDigitalOutputPort, pc::kMotorsOff);
  if (guardian_armed_) {
    guardian_armed_ = false;
    guardian_->Disarm();
  }
}

void EmulatedBiosHardware::ApplyDueExpiry() {
  if (!expiry_pending_ || clock_.Now() < expiry_time_) return;
  // What INT 08h does when the count reaches zero: all motors off through the register. The
  // guardian does it at the expiry itself, whatever state this process is in.
  if (guardian_armed_ && guardian_->ConfirmExpired()) {
    guardian_armed_ = false;
    expiry_pending_ = false;
    dor_ = pc::kMotorsOff;
    MotorsWentOff();
    return;
  }
  SwitchOffHere(clock_.Now());
}

void EmulatedBiosHardware::WritePort(std::uint16_t port, std::uint8_t value) {
  if (port != pc::kDigitalOutputPort) {
    throw std::out_of_range("hdsweep: no emulated I/O port " + std::to_string(port));
  }
  ApplyDueExpiry();
  if (guardian_ && (value & 0xF0) != 0) {
    // Handed over before the motor goes on, so no moment of the step is unguarded. A count of
    // zero never expires under the BIOS; here it gets the longest a step may take.
    const Clock::TimePoint expiry = expiry_pending_ ? expiry_time_ : clock_.Now() + std::chrono::seconds(2);
    guardian_->Arm(value, expiry);  // throws, before the write, when the guardian is gone
    guardian_armed_ = true;
  }
  const Clock::TimePoint now = clock_.Now();
  Trace(now, "write-port", 4, port, value);
  try {
    ApplyDor(value);
  } catch (...) {
    // A drive that refused leaves the motor in an unknown state: switch it off, and say so.
    SwitchOffHere(now);
    throw;
  }
  dor_ = value;
  if ((value & 0xF0) == 0 && guardian_armed_) {
    guardian_armed_ = false;
    guardian_->Disarm();
  }
}

void EmulatedBiosHardware::WriteMemory(std::uint32_t address, std::uint8_t value) {
  if (address != pc::kMotorCountdownAddress) {
    throw std::out_of_range("hdsweep: no writable emulated memory at " + std::to_string(address));
  }
  ApplyDueExpiry();
  Clock::TimePoint now = clock_.Now();
  Trace(now, "write-mem", 5, address, value);
  count_ = value;
  count_tick_ = TicksAt(now);
  // The BIOS only acts when it counts a nonzero byte down to zero.
  expiry_pending_ = value != 0;
  expiry_time_ = TickTime(count_tick_ + value);
  // A count written while a motor runs moves its expiry.
  if (guardian_armed_) {
    guardian_->Arm(dor_, expiry_pending_ ? expiry_time_ : now + std::chrono::seconds(2));
  }
}

std::uint8_t EmulatedBiosHardware::ReadMemory(std::uint32_t address) {
  if (address == pc::kEquipmentAddress) return equipment_;
  if (address != pc::kMotorCountdownAddress) {
    throw std::out_of_range("hdsweep: no emulated memory at " + std::to_string(address));
  }
  ApplyDueExpiry();
  std::int64_t counted = TicksAt(clock_.Now()) - count_tick_;
  return counted >= count_ ? 0 : static_cast<std::uint8_t>(count_ - counted);
}

void EmulatedBiosHardware::WaitForTick() {
  ApplyDueExpiry();
  clock_.SleepUntil(TickTime(TicksAt(clock_.Now()) + 1));
  ApplyDueExpiry();
}

std::optional<Clock::TimePoint> EmulatedBiosHardware::CountdownExpiry() {
  ApplyDueExpiry();
  if (!expiry_pending_) return std::nullopt;
  // The guardian wakes at the expiry too, switches off and then says so: a wait that ends a
  // moment later finds its word there, instead of sleeping once more for it.
  if (guardian_armed_) return expiry_time_ + kGuardianReportLead;
  return expiry_time_;
}

void EmulatedBiosHardware::AllMotorsOff() {
  ApplyDueExpiry();
  bool was_on = (dor_ & 0xF0) != 0;
  // The motors are off now; the count running out later must not report it again.
  expiry_pending_ = false;
  ApplyMotorsOff();
  dor_ = pc::kMotorsOff;
  if (was_on) Trace(clock_.Now(), "motor-off", 4, pc::kDigitalOutputPort, pc::kMotorsOff);
  if (guardian_armed_) {
    guardian_armed_ = false;
    guardian_->Disarm();
  }
}

std::string EmulatedBiosHardware::Fault() {
  if (!guardian_) return {};
  const std::string lost = guardian_->Lost();
  if (lost.empty()) return {};
  // Nobody else will stop the motor now: the program does, at once.
  if ((dor_ & 0xF0) != 0) SwitchOffHere(clock_.Now());
  expiry_pending_ = false;
  guardian_armed_ = false;
  return lost;
}

std::uint8_t EmulatedBiosHardware::Dor() {
  ApplyDueExpiry();
  return dor_;
}

}  // namespace hs
