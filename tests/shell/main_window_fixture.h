#pragma once
// The main window over the whole program's services on a headless screen, on July 4, 1995.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hardware/pc_hardware.h"
#include "platform/terminal/input.h"
#include "shell/main_window.h"
#include "support/headless_program.h"
#include "testing/headless_display.h"

namespace hs {

struct MainWindowTest : support::HeadlessTest {
  std::unique_ptr<EmulatedBiosHardware> other_hw;

  MainWindowTest() { clock.today = Date{1995, 7, 4}; }
  // The services over a simulated PC with this equipment byte instead.
  Services With(std::uint8_t equipment) {
    other_hw = MakeSimulatedHardware(clock, equipment, nullptr);
    return Services{tk, files, *other_hw, printer, clock};
  }
  void WriteFile(const std::string& name, const std::string& bytes) { dir.Write(name, bytes); }
  // Runs the window until the script closes it or runs out.
  bool Run(MainWindow& w) {
    w.Show();
    try {
      tk.Run();
    } catch (const Interrupted&) {
      return false;
    }
    return true;
  }
  std::string Screen() {
    std::string s;
    for (int r = 0; r < 25; ++r) s += display.Row(r) + "\n";
    return s;
  }
};

}  // namespace hs
