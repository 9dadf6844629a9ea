// A back end that leaves the step's end to its motor guardian.
#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "guardian_fixture.h"
#include "platform/hardware/pc_hardware.h"
#include "platform/system/signals.h"
#include "support/memory_trace_sink.h"

namespace hs {
namespace {

using namespace guardian_test;

struct GuardedSim {
  FakeClock clock;
  FakeSyscalls sys;
  MemoryTraceSink* trace = nullptr;
  std::unique_ptr<EmulatedBiosHardware> hw;

  explicit GuardedSim(std::deque<Arrival> arrivals) {
    sys.clock = &clock;
    sys.socket_in = {{0, 'R'}};
    for (const Arrival& a : arrivals) sys.socket_in.push_back(a);
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    hw = MakeSimulatedHardware(clock, 0x41, std::move(sink));
    hw->AttachGuardian(MotorGuardian::Start(sys, clock, "/g", GuardianSetup{}));
    sys.TakeCalls();
    hw->WriteMemory(pc::kMotorCountdownAddress, 18);
    hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  }
};

TEST(GuardedHardware, TheGuardianEndsTheStepAndTheProgramOnlyWhenTheGuardianDoesNot) {
  struct Case {
    const char* name;
    std::deque<Arrival> arrivals;  // after the arm's answer
    const char* last_line;         // of the program's trace
    const char* fault;
  };
  const Case cases[] = {
      // The guardian's own line goes to the trace file; the program adds none.
      {"the guardian reports the motor-off", {{990, 'x'}, {9000, 0}}, "0.000000 write-port 03F2 1C", ""},
      {"it has ended: the program switches off at once", {{400, 0}}, "0.400000 motor-off 03F2 0C",
       "the motor guardian has ended"},
      // The program looks for the report 3 ms after the expiry, and gives it 250 ms more.
      {"it says nothing: the program switches off after a short grace", {{9000, 'x'}}, "1.242000 motor-off 03F2 0C",
       "the motor guardian did not switch the motor off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<Arrival> arrivals = {{0, 'a'}};
    for (const Arrival& a : c.arrivals) arrivals.push_back(a);
    GuardedSim f(arrivals);
    EXPECT_EQ(f.sys.TakeCalls(), (Calls{"send fd=3 A 1C @988"}));
    // The run's wait: until the fault, or the expiry. Unasked, the guardian's socket has nothing
    // but its end, which comes with its exit's SIGCHLD, as the kernel sends it: that is what has
    // the program look.
    InstallSignalHandlers();
    std::string fault = f.hw->Fault();
    while (fault.empty() && f.hw->ReadMemory(pc::kMotorCountdownAddress) != 0) {
      const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*f.hw->CountdownExpiry() - f.clock.now).count());
      if (f.sys.PollOne(3, POLLIN, ms) > 0) std::raise(SIGCHLD);
      fault = f.hw->Fault();
    }
    if (fault.empty()) fault = f.hw->Fault();
    EXPECT_FALSE(f.hw->MotorOn());
    EXPECT_EQ(f.trace->lines.back(), c.last_line);
    EXPECT_EQ(fault, c.fault);
  }
}

TEST(GuardedHardware, AfterTheGuardiansMotorOffTheWayOutLeavesTheDriveAlone) {
  // Asked to stop a drive that has stopped, the floppy driver would start its motor first.
  FakeClock clock;
  FakeSyscalls sys;
  sys.clock = &clock;
  sys.existing = {"/dev/fd0"};
  sys.socket_in = {{0, 'R'}, {0, 'a'}, {989, 'x'}, {60000, 0}};
  std::unique_ptr<EmulatedBiosHardware> hw = OpenFloppyDriverHardware(clock, sys, nullptr);
  hw->AttachGuardian(MotorGuardian::Start(sys, clock, "/g", GuardianSetup{hw->Line(), -1, hw->Origin()}));
  hw->WriteMemory(pc::kMotorCountdownAddress, 18);
  hw->WritePort(pc::kDigitalOutputPort, 0x1C);
  sys.PollOne(3, POLLIN, 989);
  EXPECT_EQ(hw->ReadMemory(pc::kMotorCountdownAddress), 0);
  sys.TakeCalls();
  hw->AllMotorsOff();
  hw.reset();
  for (const std::string& call : sys.calls) EXPECT_EQ(call.find("FDRAWCMD"), std::string::npos) << call;
}

}  // namespace
}  // namespace hs
