#pragma once
// The whole program's services on a headless screen: real files in a fresh folder (behind a
// fault injector), the simulated PC with its port trace kept in memory, a printer and a clock
// that only move when told. Tests that drive windows derive their fixture from HeadlessTest.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hardware/pc_hardware.h"
#include "platform/files/posix_files.h"
#include "support/temp_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/faulty_files.h"
#include "testing/headless_display.h"
#include "support/memory_trace_sink.h"
#include "app/services.h"
#include "toolkit/toolkit.h"

namespace hs::support {

struct HeadlessProgram {
  explicit HeadlessProgram(std::uint8_t equipment = 0x41, Size screen = {25, 80})
      : display(screen), disk(dir.path()), files(disk), hw(MakeHardware(equipment)) {}

  TempDir dir;
  HeadlessDisplay display;
  Toolkit tk{display};
  FakeClock clock;  // July 5, 1995
  PosixFileServices disk;
  FaultyFiles files;
  MemoryTraceSink* trace = nullptr;  // owned by hw
  std::unique_ptr<EmulatedBiosHardware> hw;
  FakePrinter printer;
  Services s{tk, files, *hw, printer, clock};

  const Cell& At(int r, int c) const { return display.grid().at(r, c); }
  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }

 private:
  std::unique_ptr<EmulatedBiosHardware> MakeHardware(std::uint8_t equipment) {
    auto sink = std::make_unique<MemoryTraceSink>();
    trace = sink.get();
    return MakeSimulatedHardware(clock, equipment, std::move(sink));
  }
};

// A scripted step that was never reached means a check inside it never ran: that fails the test.
struct HeadlessTest : ::testing::Test, HeadlessProgram {
  using HeadlessProgram::HeadlessProgram;
  void TearDown() override {
    EXPECT_TRUE(display.ScriptDone()) << "the script has steps the program never reached";
  }
};

// The lines of a trace without their time stamps.
inline std::vector<std::string> TraceEvents(const std::vector<std::string>& lines, std::size_t from = 0) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].substr(lines[i].find(' ') + 1));
  return out;
}

}  // namespace hs::support
