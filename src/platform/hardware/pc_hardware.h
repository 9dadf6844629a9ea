#pragma once
// The PC hardware as reached from Linux: a simulation, the kernel floppy driver, or the
// controller's ports. Linux never runs the BIOS timer interrupt, so every back end emulates
// the motor-off countdown at 0x440 from the clock and switches the motors off itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/privileges.h"
#include "platform/hardware/hardware.h"
#include "platform/hardware/motor_guardian.h"
#include "platform/hardware/motors_off.h"
#include "platform/system/syscalls.h"

namespace hs {

enum class HardwareBackend { kSimulated, kFloppyDriver, kPorts };

struct HardwareOptions {
  HardwareBackend backend = HardwareBackend::kSimulated;
  std::uint8_t equipment = 0x41;  // simulated back end only: two drives
  std::string trace_path;         // empty: no trace
};

// Returns the variable's value, or nullptr when unset (std::getenv fits).
using EnvLookup = std::function<const char*(const char*)>;

// Reads HDSWEEP_HARDWARE (simulated, floppy-driver, ports; unset or empty: simulated),
// HDSWEEP_EQUIPMENT (0..255, decimal or 0x hex) and HDSWEEP_PORT_TRACE (a file name).
// A bad value throws std::runtime_error with a message ready for stderr.
HardwareOptions ParseHardwareEnv(const EnvLookup& getenv);

// Whether MakeHardware waits for the guardian to say it is ready, or for nothing (a start that
// failed in the program throws either way; ConfirmStarted tells the rest), so that the program
// can set up its terminal while the guardian starts and sets itself up; its ready word is then
// read as it comes, and the first motor-on waits for it.
enum class GuardianWait { kNow, kNone };

// Builds the chosen back end and starts its motor guardian. The trace is opened as the program
// is; with `root`, root is taken for the ports, the devices and the guardian only, and left for
// good before it returns. A back end that cannot be used throws std::runtime_error with a
// message ready for stderr ("hdsweep: cannot use the floppy driver: /dev/fd0: ..."); there is
// no fallback to the simulation. sys must outlive the result.
std::unique_ptr<PcHardware> MakeHardware(const HardwareOptions& options, Clock& clock, Syscalls& sys,
                                         RootUse* root = nullptr, GuardianWait wait = GuardianWait::kNow);

// Best-effort motor-off for a crash or signal handler: only async-signal-safe calls. Switches a
// live real back end off, and writes the trace's prepared motor-off line if a motor is on.
void EmergencyMotorsOff() noexcept;

// One line per port write, countdown write and motor-off.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // line has no newline. Errors are swallowed: a trace must never stop the motor control.
  virtual void WriteLine(std::string_view line) noexcept = 0;
  // Readies the line EmergencyMotorsOff writes if the program dies before the next one: `rest`
  // after the moment of that write, read from `clock` and counted from `origin` (empty rest:
  // none). Sinks that cannot write from a signal handler ignore it.
  virtual void SetEmergencyLine(Clock& /*clock*/, Clock::TimePoint /*origin*/, std::string_view /*rest*/) noexcept {}
};

// Appends to a file with one write(2) per line, so each line is on disk even if the program is
// killed, and nothing depends on stdio buffers that may be gone during shutdown.
class FileTraceSink final : public TraceSink {
 public:
  // Throws std::runtime_error with a message ready for stderr.
  static std::unique_ptr<FileTraceSink> Open(Syscalls& sys, const std::string& path);
  // Takes over a descriptor opened for appending (the guardian's copy).
  static std::unique_ptr<FileTraceSink> Adopt(Syscalls& sys, int fd) {
    return std::unique_ptr<FileTraceSink>(new FileTraceSink(sys, fd));
  }
  int fd() const { return fd_; }
  ~FileTraceSink() override;
  void WriteLine(std::string_view line) noexcept override;
  // Kept ready for EmergencyMotorsOff, which writes it with one write(2). One sink at a time.
  void SetEmergencyLine(Clock& clock, Clock::TimePoint origin, std::string_view rest) noexcept override;

 private:
  FileTraceSink(Syscalls& sys, int fd) : sys_(sys), fd_(fd) {}
  Syscalls& sys_;
  int fd_;
};

// "0.512345 write-port 03F2 1C": the time since the back end started, what, where, the value.
// A write to the digital output register also makes ready the motor-off line a crash would write.
void WriteTraceLine(TraceSink& sink, Clock::Duration since_origin, const char* what, unsigned width,
                    std::uint32_t where, std::uint8_t value) noexcept;

// The BIOS data area and digital output register, with the timer's countdown emulated lazily:
// tick k falls at origin + k periods (origin = construction), and every call works out from the
// clock what the timer would have done by now. Subclasses say what a register write does.
class EmulatedBiosHardware : public PcHardware {
 public:
  std::uint8_t ReadEquipmentByte() final { return equipment_; }
  void WritePort(std::uint16_t port, std::uint8_t value) final;
  void WriteMemory(std::uint32_t address, std::uint8_t value) final;
  std::uint8_t ReadMemory(std::uint32_t address) final;
  void WaitForTick() final;
  std::optional<Clock::TimePoint> CountdownExpiry() final;
  void AllMotorsOff() final;
  std::string Fault() final;
  void AwaitReady() final {
    if (guardian_) guardian_->AwaitReady();
  }
  void ConfirmStarted() final {
    if (guardian_) guardian_->ConfirmStarted();
  }

  // From now on the guardian keeps the countdown: each motor-on hands it the expiry, and it
  // writes the motor-off (and its trace line) itself.
  void AttachGuardian(std::unique_ptr<MotorGuardian> guardian) { guardian_ = std::move(guardian); }
  // What the guardian and the crash path write the motors-off value through.
  virtual MotorLine Line() const = 0;

  // The digital output register as last written, by the program or by the emulated BIOS.
  // Both apply an expiry that is due first, like every other call.
  std::uint8_t Dor();
  bool MotorOn() { return (Dor() & 0xF0) != 0; }

  Clock::TimePoint Origin() const { return origin_; }
  Clock::TimePoint TickTime(std::int64_t tick) const;

 protected:
  EmulatedBiosHardware(Clock& clock, std::unique_ptr<TraceSink> trace, std::uint8_t equipment);
  // The hardware side of a write to 0x3F2. May throw std::runtime_error.
  virtual void ApplyDor(std::uint8_t value) = 0;
  // The hardware side of "all motors off": at expiry, from AllMotorsOff and on the way out.
  virtual void ApplyMotorsOff() noexcept = 0;
  // The guardian switched the motors off at the expiry: whatever the back end keeps of which
  // motor runs is out of date.
  virtual void MotorsWentOff() noexcept {}

  // One live real back end at a time is reachable from EmergencyMotorsOff.
  static void ArmEmergency(const void* owner, Syscalls& sys, const MotorLine& line) noexcept;
  static void DisarmEmergency(const void* owner) noexcept;

 private:
  std::int64_t TicksAt(Clock::TimePoint t) const;
  void ApplyDueExpiry();
  void SwitchOffHere(Clock::TimePoint t);
  void Trace(Clock::TimePoint t, const char* what, unsigned width, std::uint32_t where, std::uint8_t value) noexcept;

  Clock& clock_;
  std::unique_ptr<TraceSink> trace_;
  std::uint8_t equipment_;
  Clock::TimePoint origin_;
  std::uint8_t dor_ = pc::kMotorsOff;
  std::uint8_t count_ = 0;           // value written to 0x440
  std::int64_t count_tick_ = 0;      // ticks already past when it was written
  bool expiry_pending_ = false;      // the count will reach zero at expiry_time_
  Clock::TimePoint expiry_time_{};
  std::unique_ptr<MotorGuardian> guardian_;
  bool guardian_armed_ = false;  // the guardian holds an expiry for a motor we switched on
};

// trace may be null. equipment is what 0x410 reads.
std::unique_ptr<EmulatedBiosHardware> MakeSimulatedHardware(Clock& clock, std::uint8_t equipment,
                                                            std::unique_ptr<TraceSink> trace);
// Opens /dev/fd0, and /dev/fd1 where it exists. Throws std::runtime_error when unusable.
std::unique_ptr<EmulatedBiosHardware> OpenFloppyDriverHardware(Clock& clock, Syscalls& sys,
                                                               std::unique_ptr<TraceSink> trace);
// Claims port 0x3F2 and reads the equipment byte from /dev/mem. Throws std::runtime_error when
// unusable.
std::unique_ptr<EmulatedBiosHardware> OpenPortHardware(Clock& clock, Syscalls& sys, std::unique_ptr<TraceSink> trace);

// What each real back end checks before it starts; nothing is written to the hardware. Both throw
// the back end's own start-up message when it cannot be used.
struct PortAccess {
  int port_fd = -1;  // /dev/port when the kernel has no ioperm; the caller closes it
  std::uint8_t equipment = 0;
};
PortAccess ClaimPortAccess(Syscalls& sys);
// Opens /dev/fd0 and checks that the driver has the raw command; returns the open descriptor.
int OpenFloppyDriverDriveA(Syscalls& sys);

// "Permission denied" and the like, for the start-up messages.
std::string ErrnoText(int errno_value);

}  // namespace hs
