#pragma once
// What the emulated BIOS's tests share: tick times, the floppy driver's raw flags, the program's
// loop for one step, and the simulated back end with its trace kept in memory.
#include <linux/fd.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/hardware/pc_hardware.h"
#include "support/error_of.h"
#include "support/fake_syscalls.h"
#include "support/memory_trace_sink.h"
#include "testing/fake_clock.h"

namespace hs::hardware_test {

using support::MessageOf;

using std::chrono::nanoseconds;

// Tick k falls at floor(k * 65536e9 / 1193182) ns after the origin.
constexpr std::int64_t kTick1 = 54925401;
constexpr std::int64_t kTick5 = 274627005;
constexpr std::int64_t kTick6 = 329552406;
constexpr std::int64_t kTick10 = 549254011;
constexpr std::int64_t kTick17 = 933731819;
constexpr std::int64_t kTick18 = 988657220;
constexpr std::int64_t kTick23 = 1263284226;
constexpr std::int64_t kTick24 = 1318209627;
constexpr std::int64_t kTick28 = 1537911232;

constexpr int kSpin = FD_RAW_SPIN;
// A spun motor is stopped without NO_MOTOR, which would log two kernel lines per step; the
// emergency path, not knowing which motors run, keeps it so as not to start a stopped one.
constexpr int kStop = FD_RAW_NO_MOTOR_AFTER;
constexpr int kEmergencyStop = FD_RAW_NO_MOTOR | FD_RAW_NO_MOTOR_AFTER;

using support::FakeSyscalls;
using support::OpenCall;
using support::OutB;
using support::ProbeCall;
using support::RawCmd;

inline Clock::TimePoint At(std::int64_t ns) { return Clock::TimePoint(nanoseconds(ns)); }

// The program's motor loop for one second. Returns the number of waits.
inline int RunStep(PcHardware& hw, FakeClock& clock, std::uint8_t dor) {
  Clock::TimePoint start = clock.Now();
  hw.WriteMemory(pc::kMotorCountdownAddress, 18);
  hw.WritePort(pc::kDigitalOutputPort, dor);
  int waits = 0;
  while (hw.ReadMemory(pc::kMotorCountdownAddress) != 0 && clock.Now() - start <= std::chrono::seconds(2)) {
    hw.WaitForTick();
    ++waits;
  }
  return waits;
}

struct SimFixture {
  FakeClock clock;
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  explicit SimFixture(std::int64_t origin_ns = 0, std::uint8_t equipment = 0x41) {
    clock.now = At(origin_ns);
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    hw = MakeSimulatedHardware(clock, equipment, std::move(sink));
  }
};

}  // namespace hs::hardware_test
