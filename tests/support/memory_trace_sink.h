#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/hardware/pc_hardware.h"

namespace hs {

// Keeps the trace in memory, for tests that read it back.
class MemoryTraceSink final : public TraceSink {
 public:
  std::vector<std::string> lines;
  void WriteLine(std::string_view line) noexcept override { lines.emplace_back(line); }
};

}  // namespace hs
