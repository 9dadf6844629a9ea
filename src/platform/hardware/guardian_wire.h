#pragma once
// How the program and its motor guardian put their messages on the socket: both sides, one way.
#include <cstdint>

#include "platform/hardware/motor_guardian.h"
#include "platform/system/clock.h"
#include "platform/system/syscalls.h"

namespace hs::guardian_wire {

inline std::int64_t Ns(Clock::TimePoint t) { return t.time_since_epoch().count(); }
inline Clock::TimePoint At(std::int64_t ns) { return Clock::TimePoint(Clock::Duration(ns)); }

inline bool SendKind(Syscalls& sys, int fd, char kind, std::uint8_t value = 0, std::int64_t deadline = 0,
                     std::uint32_t offs = 0) {
  GuardianMessage m;
  m.kind = kind;
  m.dor = value;
  m.offs = offs;
  m.deadline_ns = deadline;
  return sys.Send(fd, &m, sizeof m) == static_cast<long>(sizeof m);
}

}  // namespace hs::guardian_wire
