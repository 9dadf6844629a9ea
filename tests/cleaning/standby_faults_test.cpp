// Runs on hardware that does not serve them: a countdown that never expires, a spin refused.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cleaning/standby.h"
#include "platform/files/posix_files.h"
#include "platform/hardware/pc_hardware.h"
#include "platform/terminal/input.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/headless_display.h"

namespace hs {
namespace {

using namespace std::chrono_literals;

// A countdown nobody serves: it never reaches zero. Each tick waited for is one BIOS tick of
// virtual time.
class StuckCountdown final : public PcHardware {
 public:
  explicit StuckCountdown(FakeClock& clock) : clock_(clock) {}
  std::uint8_t ReadEquipmentByte() override { return 0x41; }
  void WritePort(std::uint16_t port, std::uint8_t value) override { port_writes.push_back({clock_.now, port, value}); }
  void WriteMemory(std::uint32_t, std::uint8_t) override { ++memory_writes; }
  std::uint8_t ReadMemory(std::uint32_t) override {
    ++reads;
    return 18;
  }
  void WaitForTick() override {
    ++ticks;
    clock_.Advance(std::chrono::nanoseconds(54'925'493));
  }
  void AllMotorsOff() override {}

  struct Write {
    Clock::TimePoint when;
    std::uint16_t port;
    std::uint8_t value;
  };
  std::vector<Write> port_writes;
  int memory_writes = 0;
  int reads = 0;
  int ticks = 0;

 private:
  FakeClock& clock_;
};

struct StuckTest : ::testing::Test {
  HeadlessDisplay display;
  Toolkit tk{display};
  FakeClock clock;
  StuckCountdown hw{clock};
  PosixFileServices files;
  FakePrinter printer;
  Services s{tk, files, hw, printer, clock};
};

TEST_F(StuckTest, EachStepEndsAfterAboutTwoSecondsWithoutSpinning) {
  display.Key(key::kTab).Key(key::kTab);
  for (int k = 0; k < 28; ++k) display.Key(key::kUp);
  display.Alt('c');
  Clock::TimePoint start = clock.now;
  EXPECT_EQ(ShowStandby(s, 0), RunEnd::kCompleted);
  ASSERT_EQ(hw.port_writes.size(), 2u);
  EXPECT_EQ(hw.memory_writes, 2);
  EXPECT_EQ(hw.port_writes[0].value, 0x1C);
  // Each step gives up at the first tick past 2 s and goes on as if the count had expired.
  Clock::Duration first = hw.port_writes[1].when - start;
  Clock::Duration second = clock.now - hw.port_writes[1].when;
  for (Clock::Duration step : {first, second}) {
    EXPECT_GT(step, 2s);
    EXPECT_LT(step, 2s + 60ms);
  }
  // One read per tick waited for, plus the read that ends each step: no busy wait.
  EXPECT_EQ(hw.reads, hw.ticks + 2);
}

TEST_F(StuckTest, ATerminatingSignalEndsTheWaitPromptly) {
  tk.pending_signal = [this] { return clock.now.time_since_epoch() > 300ms ? SIGTERM : 0; };
  display.Alt('c');
  try {
    ShowStandby(s, 0);
    FAIL() << "expected an interrupt";
  } catch (const Interrupted& i) {
    EXPECT_EQ(i.signal, SIGTERM);
  }
  EXPECT_EQ(hw.port_writes.size(), 1u);
  EXPECT_LE(clock.now.time_since_epoch(), 400ms);
  // The window is gone with its frame: a new one opens normally.
  tk.pending_signal = nullptr;
  display.Key(key::kEscape);
  EXPECT_EQ(ShowStandby(s, 0), RunEnd::kCancelled);
}

// A real drive whose spin command fails from the given step on, as a kernel without raw
// floppy commands answers.
class RefusingDrive final : public PcHardware {
 public:
  explicit RefusingDrive(int fail_from) : fail_from_(fail_from) {}
  std::uint8_t ReadEquipmentByte() override { return 0x41; }
  void WritePort(std::uint16_t, std::uint8_t) override {
    if (++spins >= fail_from_) throw std::runtime_error("hdsweep: cannot spin drive A: /dev/fd0: Operation not supported");
  }
  void WriteMemory(std::uint32_t, std::uint8_t) override {}
  std::uint8_t ReadMemory(std::uint32_t) override { return 0; }
  void WaitForTick() override {}
  void AllMotorsOff() override { ++motors_off; }
  int spins = 0;
  int motors_off = 0;

 private:
  int fail_from_;
};

TEST(StandbyHardwareFailure, ARefusedSpinStopsTheRunWithAMessageAndCountsNothing) {
  HeadlessDisplay display;
  Toolkit tk{display};
  FakeClock clock;
  RefusingDrive hw(2);
  PosixFileServices files;
  FakePrinter printer;
  Services s{tk, files, hw, printer, clock};
  std::string shown;
  display.Alt('c').Idle().Then([&] {
    for (int r = 0; r < 25; ++r) shown += display.Row(r) + "\n";
  });
  display.Key(key::kEnter);
  EXPECT_EQ(ShowStandby(s, 0), RunEnd::kCancelled);
  EXPECT_EQ(hw.spins, 2);
  EXPECT_GE(hw.motors_off, 1);
  EXPECT_EQ(display.bells, 1);
  EXPECT_NE(shown.find("Hardware Error Window"), std::string::npos) << shown;
  EXPECT_NE(shown.find("The drive's motor could not be switched on:"), std::string::npos);
  EXPECT_NE(shown.find("Operation not supported"), std::string::npos);
  EXPECT_TRUE(tk.forms().empty());
}

TEST(StandbyHardwareFailure, LongReasonsAreWrappedToFitTheWindow) {
  std::string text = HardwareFailureText(std::string(30, 'x') + " " + std::string(40, 'y') + " z");
  for (const auto& line : SplitLines(text)) EXPECT_LE(line.size(), 60u) << line;
  EXPECT_NE(text.find(std::string(40, 'y')), std::string::npos);
}

}  // namespace
}  // namespace hs
