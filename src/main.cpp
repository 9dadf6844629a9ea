// Headsweep: start-up, the platform services behind the windows, and an orderly end on every way out.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system/clock.h"
#include "platform/terminal/terminal_display.h"
#include "platform/hardware/hardware_check.h"
#include "platform/files/home_folder.h"
#include "platform/hardware/pc_hardware.h"
#include "platform/files/posix_files.h"
#include "platform/printers/printers.h"
#include "platform/system/privileges.h"
#include "platform/system/signals.h"
#include "platform/system/linux_syscalls.h"
#include "platform/terminal/terminal_console.h"
#include "records/formats.h"
#include "shell/main_window.h"
#include "shell/mono_styles.h"
#include "shell/options.h"
#include "shell/start.h"
#include "app/services.h"

namespace {

void EmergencyHook() noexcept { hs::EmergencyMotorsOff(); }

// False once a guardian that could not start has been reported, after the screen is restored so
// that the reason stays readable.
bool GuardianStarted(hs::PcHardware& hw, hs::TerminalDisplay& display) {
  try {
    hw.ConfirmStarted();
    return true;
  } catch (const std::exception& e) {
    display.Shutdown();
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
}

// Everything after the help file has been found: hardware, printer, terminal, event loop.
int RunWindows(hs::Console& console, hs::FileServices& files, hs::RootUse& root) {
  hs::SystemClock clock;
  hs::Syscalls& sys = hs::RealSyscalls();
  std::unique_ptr<hs::PcHardware> hw;
  try {
    hs::HardwareOptions options = hs::ParseHardwareEnv([](const char* name) { return std::getenv(name); });
    // A guardian that could not start is known here already, but for what only its exec can
    // tell; it starts and sets itself up while the terminal is set up, and the first motor-on
    // waits for it to be ready.
    hw = hs::MakeHardware(options, clock, sys, &root, hs::GuardianWait::kNone);
  } catch (const std::exception& e) {
    // Said before the screen changes, so the reason stays readable.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::unique_ptr<hs::Printer> printer = hs::MakePrinter(std::getenv("HDSWEEP_PRINTER"), sys, clock);
  hs::SetEmergencyHook(&EmergencyHook);

  int status = 0;
  bool exited = false;
  std::unique_ptr<hs::TerminalDisplay> screen;
  try {
    screen = std::make_unique<hs::TerminalDisplay>(hs::TerminalDisplay::Options{});
  } catch (const std::exception& e) {
    // A terminal that cannot show the windows (unknown, empty or dumb TERM): say so and stop.
    hw->AllMotorsOff();
    std::fprintf(stderr, "hdsweep: %s\n", e.what());
    return 1;
  }
  {
    hs::TerminalDisplay& display = *screen;
    hs::Toolkit tk(display);
    display.SetMonoStyles([&tk] { return hs::MonoStylesOf(tk); });
    tk.pending_signal = [] { return hs::PendingSignal(); };
    hs::Services services{tk, files, *hw, *printer, clock};
    try {
      hs::MainWindow main(services);
      main.Show();
      tk.Repaint();
      // The first frame does not wait for the guardian's exec. Everything that could stop it
      // before the exec was tried before the screen changed; a start that only the exec refused
      // (no memory, a damaged program) restores the screen before it is told.
      if (!GuardianStarted(*hw, display)) return 1;
      tk.Run();
      exited = main.exited();
    } catch (const hs::Interrupted& i) {
      status = 128 + i.signal;
    } catch (const std::exception& e) {
      hw->AllMotorsOff();
      display.Shutdown();
      std::fprintf(stderr, "hdsweep: %s\n", e.what());  // internal failure: say it after the screen is restored
      status = 70;
    }
    // Motors off before the terminal is handed back.
    hw->AllMotorsOff();
    if (printer->IsOpen()) printer->Abandon();
    display.Shutdown();
  }
  // Exit ends with a cleared screen; the terminal is back on its normal screen by now.
  if (status == 0 && exited) console.Clear();
  return status;
}

// Needs neither the help file nor the terminal, so it runs before either is looked at.
int CheckHardware() {
  hs::Syscalls& sys = hs::RealSyscalls();
  try {
    hs::HardwareOptions options = hs::ParseHardwareEnv([](const char* name) { return std::getenv(name); });
    hs::HardwareCheck check = hs::CheckHardware(options, sys);
    std::fputs(check.text.c_str(), stdout);
    return check.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const hs::Options options = hs::ParseOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (options.action) {
    case hs::Action::kHelp:
      std::fputs(hs::UsageText().c_str(), stdout);
      return 0;
    case hs::Action::kVersion:
      std::fputs(hs::VersionText().c_str(), stdout);
      return 0;
    case hs::Action::kUsageError:
      std::fprintf(stderr, "hdsweep: unrecognized option '%s'\n", options.bad.c_str());
      std::fputs(hs::UsageText().c_str(), stderr);
      return 2;
    case hs::Action::kCheckHardware:
      return CheckHardware();
    case hs::Action::kRun:
      break;
  }
  // Under sudo everything from here on is the invoking user's, but for the hardware's own moment.
  std::optional<hs::RootUse> root;
  try {
    root.emplace(hs::RealSyscalls(), hs::SudoUser(hs::RealSyscalls(), [](const char* name) { return std::getenv(name); }));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Held from here on: every file is reached through the folder that was entered and checked.
  std::optional<hs::HeldFolder> folder;
  try {
    const char* home = std::getenv("HDSWEEP_HOME");
    folder.emplace(hs::EnterHomeFolder(home != nullptr ? home : "", hs::InstalledHelpFiles()));
    hs::RefuseForeignOwnership(*folder, {hs::kStatsFile, hs::kLogFile, hs::kLockFileName},
                               std::getenv("HDSWEEP_SAFE_FOLDER"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Only what is used: the character set (UTF-8 or not) and strerror's language. The rest would
  // cost a dozen locale files read before the first frame.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  hs::TerminalConsole console(STDOUT_FILENO);
  hs::PosixFileServices files(std::move(*folder));
  return hs::Start(console, files, [&] { return RunWindows(console, files, *root); });
}
