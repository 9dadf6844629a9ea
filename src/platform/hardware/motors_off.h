#pragma once
// The one way every motor is switched off: by the program at the end of a step or on the way
// out, by its crash path, and by the guardian process. Async-signal-safe.
#include <array>
#include <cstdint>

#include "platform/system/syscalls.h"

namespace hs {

// What reaches the digital output register.
struct MotorLine {
  enum class Kind : std::uint8_t { kNone, kOutByte, kPortFile, kDriver };
  Kind kind = Kind::kNone;  // kNone: a simulation, nothing to write
  std::array<int, 2> fd{-1, -1};  // kPortFile: /dev/port in fd[0]; kDriver: /dev/fd0 and /dev/fd1
};

// Drive bits (1 = A, 2 = B) of the motors known to run, or this when nobody knows.
constexpr std::uint8_t kSpinningUnknown = 0xFF;

// Writes the motors-off value, or asks the floppy driver to stop the drives. The driver is asked
// only for the drives in `spinning`: for a drive it did not spin it would start the motor first,
// unless told not to, which costs two kernel log lines per call; so only an unknown state pays that.
void SwitchMotorsOff(Syscalls& sys, const MotorLine& line, std::uint8_t spinning) noexcept;

}  // namespace hs
