#pragma once
// Hardware that is always there and does nothing, for code that only needs the services.
#include <cstdint>

#include "platform/hardware/hardware.h"

namespace hs::support {

class NullHardware final : public PcHardware {
 public:
  std::uint8_t ReadEquipmentByte() override { return 0x41; }
  void WritePort(std::uint16_t, std::uint8_t) override {}
  void WriteMemory(std::uint32_t, std::uint8_t) override {}
  std::uint8_t ReadMemory(std::uint32_t) override { return 0; }
  void WaitForTick() override {}
  void AllMotorsOff() override {}
};

}  // namespace hs::support
