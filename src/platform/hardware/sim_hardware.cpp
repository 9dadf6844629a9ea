#include "platform/hardware/pc_hardware.h"

namespace hs {
namespace {

// Nothing but the emulated registers: the state the base class keeps is the whole machine.
class SimulatedHardware final : public EmulatedBiosHardware {
 public:
  SimulatedHardware(Clock& clock, std::uint8_t equipment, std::unique_ptr<TraceSink> trace)
      : EmulatedBiosHardware(clock, std::move(trace), equipment) {}
  // Its guardian has nothing to write to but the trace.
  MotorLine Line() const override { return MotorLine{}; }

 protected:
  void ApplyDor(std::uint8_t) override {}
  void ApplyMotorsOff() noexcept override {}
};

}  // namespace

std::unique_ptr<EmulatedBiosHardware> MakeSimulatedHardware(Clock& clock, std::uint8_t equipment,
                                                            std::unique_ptr<TraceSink> trace) {
  return std::make_unique<SimulatedHardware>(clock, equipment, std::move(trace));
}

}  // namespace hs
