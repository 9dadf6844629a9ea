#pragma once
// The PC's BIOS data area and floppy controller, as the motor control sees them.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/system/clock.h"

namespace hs {

namespace pc {
constexpr std::uint32_t kEquipmentAddress = 0x410;
constexpr std::uint32_t kMotorCountdownAddress = 0x440;
constexpr std::uint16_t kDigitalOutputPort = 0x3F2;
constexpr std::uint8_t kMotorsOff = 0x0C;
// PIT input clock over the 16-bit divisor the BIOS uses: about 18.2 ticks a second.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
}  // namespace pc

class PcHardware {
 public:
  virtual ~PcHardware() = default;
  virtual std::uint8_t ReadEquipmentByte() = 0;
  virtual void WritePort(std::uint16_t port, std::uint8_t value) = 0;
  virtual void WriteMemory(std::uint32_t address, std::uint8_t value) = 0;
  // Never cached: every read sees the timer's decrements.
  virtual std::uint8_t ReadMemory(std::uint32_t address) = 0;
  // Sleeps until the next timer tick is due, so a wait on the countdown does not spin.
  virtual void WaitForTick() = 0;
  // When the running motor countdown reaches zero, where the hardware knows it, so that a wait
  // for it can sleep once instead of waking at every tick. nullopt: no count running, or unknown.
  virtual std::optional<Clock::TimePoint> CountdownExpiry() { return std::nullopt; }
  // Switches every motor off; safe to call at any time, including on the way out.
  virtual void AllMotorsOff() = 0;
  // Why a motor could no longer be relied on to stop at its expiry (the process keeping the
  // countdown has ended), or empty. Looks without waiting; switches the motors off when it
  // finds such a fault.
  virtual std::string Fault() { return {}; }
  // Returns once what keeps the motors safe is running (see MakeHardware's GuardianWait); throws
  // std::runtime_error with a message ready for stderr when it could not be started.
  virtual void AwaitReady() {}
  // Returns once what keeps the motors safe has started, not necessarily set itself up; throws
  // as AwaitReady does when it could not be started.
  virtual void ConfirmStarted() {}
};

}  // namespace hs
