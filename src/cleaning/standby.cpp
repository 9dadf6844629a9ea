// The progress window, and the motor control that runs inside its Clean button.
#include "cleaning/standby.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/terminal/input.h"
#include "records/formats.h"
#include "app/hold.h"
#include "app/retry.h"

namespace hs {
namespace {

constexpr char kFullBar[] = "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1";  // 30 cells of code 177
constexpr int kBarCells = 30;
constexpr int kMaxInterval = 30;
constexpr std::uint8_t kTicksPerStep = 18;
// The countdown normally expires within a second; without a timer serving it, give up on it.
constexpr auto kStepLimit = std::chrono::seconds(2);
constexpr int kFlashOn = 15;
constexpr int kFlashOff = 8;
constexpr char kQuitCaption[] = "&Quit to Main";

const ControlSpec kLayout[] = {
//  kind            name          idx container     top left  h   w  caption                                              fg  bg  flags
  {Kind::kForm,    "Standby",     -1, nullptr,        3, 18, 20, 53, "",                                                   0,  7, "center"},
  {Kind::kFrame,   "frameStats",  -1, "Standby",      1,  2,  6, 47, "",                                                   0,  7, ""},
  {Kind::kLabel,   "lblStats",     0, "frameStats",   0,  1,  1,  6, "Drive:",                                            14,  7, ""},
  {Kind::kLabel,   "lblDrive",    -1, "frameStats",   0,  8,  1,  3, "",                                                  15,  7, ""},
  {Kind::kLabel,   "lblStats",     2, "frameStats",   0, 22,  1, 11, "Total Time:",                                        1,  7, ""},
  {Kind::kLabel,   "lblTotTime",  -1, "frameStats",   0, 34,  1, 10, "30 Seconds",                                        15,  7, ""},
  {Kind::kLabel,   "lblValText",  -1, "frameStats",   1,  1,  3, 38, " Set cleaning interval (default 30)",                5,  7, "border=single"},
  {Kind::kLabel,   "lblInterval", -1, "frameStats",   1, 39,  3,  4, "30",                                                 0,  7, "border=single"},
  {Kind::kVScroll, "VScroll1",    -1, "frameStats",   1, 43,  3,  1, "",                                                  -1, -1, "tab=2 min=1 max=30 value=30 small=1 large=1"},
  {Kind::kFrame,   "frameScale",  -1, "Standby",      7,  2,  6, 47, "",                                                   0,  7, ""},
  {Kind::kLabel,   "lblStats",     1, "frameScale",   0,  1,  1, 13, "Percent Done:",                                     14,  7, ""},
  {Kind::kLabel,   "lblPercent",  -1, "frameScale",   0, 15,  1,  5, "0%",                                                 4,  7, ""},
  {Kind::kLabel,   "lblStats",     3, "frameScale",   0, 22,  1, 11, "Time  Left:",                                        1,  7, ""},
  {Kind::kLabel,   "lblTimeLeft", -1, "frameScale",   0, 34,  1, 10, "30 Seconds",                                         4,  7, ""},
  {Kind::kFrame,   "Frame1",      -1, "frameScale",   1,  1,  3, 43, "",                                                   0,  7, ""},
  {Kind::kLabel,   "lblWork",     -1, "Frame1",       0,  1,  1,  9, "Ready...",                                           0,  7, ""},
  {Kind::kLabel,   "lblScale",    -1, "Frame1",       0, 10,  1, 30, kFullBar,                                            15,  3, ""},
  {Kind::kButton,  "btnClean",    -1, "Standby",     14,  2,  3, 19, "&Clean",                                            -1,  7, "tab=0"},
  {Kind::kButton,  "btnCancel",   -1, "Standby",     14, 29,  3, 20, kQuitCaption,                                        -1,  7, "tab=1"},
  {Kind::kLabel,   "lblInfoBar",  -1, "Standby",     17,  0,  1, 51, "Press [ALT + C] to Clean  / ESC to Quit to Main",   0,  9, "align=center"},
};

std::string SecondsText(int n) { return CountText(n) + " Seconds"; }

// What the picture "##" shows: the value rounded to a whole number, halves up.
std::string PercentText(float percent) {
  return CountText(static_cast<int>(std::floor(static_cast<double>(percent) + 0.5))) + "%";
}

}  // namespace

std::string HardwareFailureText(const std::string& reason) {
  std::string text = "The drive's motor could not be switched on:" + kCrLf;
  // Wrap the system's reason at blanks so it fits the message window.
  std::string line;
  // The program's name in front serves standard error, not a window of the program itself.
  const std::string prefix = "hdsweep: ";
  const std::string rest = reason.rfind(prefix, 0) == 0 ? reason.substr(prefix.size()) : reason;
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t start = rest.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t stop = rest.find(' ', start);
    if (stop == std::string::npos) stop = rest.size();
    const std::string w = rest.substr(start, stop - start);
    at = stop;
    if (!line.empty() && line.size() + 1 + w.size() > 60) {
      text += line + kCrLf;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + w;
  }
  text += line + kCrLf + kCrLf + "The cleaning run has been stopped.";
  return text;
}

std::string MotorGuardFailureText(std::string reason) {
  if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
  return reason + "." + kCrLf + "The motor has been switched off." + kCrLf + kCrLf + "The cleaning run has been stopped.";
}

void RunCleaning(Services& s, Form& f, int d, int interval, std::int16_t& cancel_flag) {
  Control& time_left = f.Ctl("lblTimeLeft");
  Control& scale = f.Ctl("lblScale");
  Control& percent = f.Ctl("lblPercent");
  Control& work = f.Ctl("lblWork");

  const auto drive_output = static_cast<std::uint8_t>((16 * (d + 1)) | d | 0x0C);
  f.Ctl("lblTotTime").SetCaption(SecondsText(interval));
  time_left.SetCaption(SecondsText(interval));
  scale.SetCaption(kFullBar);
  work.SetCaption("Working");
  // Show the run as started before the first second goes by.
  s.tk.Repaint();

  const int n = interval > kMaxInterval ? kMaxInterval : interval;
  // Stops the run like a refusing drive: nothing is counted, the motor is off by now.
  auto stop_run = [&](const std::string& text) {
    s.hw.AllMotorsOff();
    cancel_flag = -1;
    s.tk.Bell();
    s.tk.MessageBox(text, Buttons::kOk, "Hardware Error Window");
  };
  std::string fault;
  auto faulted = [&] { return !(fault = s.hw.Fault()).empty(); };
  for (int i = 1; i <= n; ++i) {
    if (faulted()) {
      stop_run(MotorGuardFailureText(fault));
      break;
    }
    const Clock::TimePoint step_start = s.clock.Now();
    try {
      s.hw.WriteMemory(pc::kMotorCountdownAddress, kTicksPerStep);
      s.hw.WritePort(pc::kDigitalOutputPort, drive_output);
    } catch (const std::runtime_error& e) {
      // A real drive that refuses to spin ends the run like a cancel: nothing is counted.
      stop_run(HardwareFailureText(e.what()));
      break;
    }
    // The BIOS switches the motor off when the countdown expires, which ends the second. Where
    // the hardware knows when that is, the wait sleeps until then in one go; input that arrives
    // meanwhile is kept for the yield below, the only moment it is handled. The end of the
    // guardian ends the wait at once.
    for (;;) {
      if (s.hw.ReadMemory(pc::kMotorCountdownAddress) == 0) break;
      if (s.clock.Now() - step_start > kStepLimit) break;
      s.tk.CheckInterrupt();
      if (faulted()) break;
      if (const std::optional<Clock::TimePoint> expiry = s.hw.CountdownExpiry())
        HoldUntil(s.tk, s.clock, std::min(*expiry, step_start + kStepLimit + std::chrono::milliseconds(1)), faulted);
      else
        s.hw.WaitForTick();
    }
    if (!fault.empty() || faulted()) {
      stop_run(MotorGuardFailureText(fault));
      break;
    }

    time_left.SetCaption(SecondsText(n - i));
    const int blanks = (kBarCells / n) * i;
    std::string bar(kBarCells, '\xB1');
    bar.replace(0, static_cast<std::size_t>(blanks), static_cast<std::size_t>(blanks), ' ');
    scale.SetCaption(std::move(bar));
    percent.SetCaption(PercentText(static_cast<float>(i) / static_cast<float>(n) * 100.0f));
    work.SetForeColor(work.ForeColor() == kFlashOn ? kFlashOff : kFlashOn);

    s.tk.DoEvents();
    if (cancel_flag == -1) break;
  }
  f.Unload();
}

namespace {

// The form `Standby`: the interval, the run's displays, Clean and Quit/Cancel.
class Standby : public Form {
 public:
  Standby(Services& s, int d) : Form(s.tk, kLayout), s_(s), d_(d) {
    Ctl("VScroll1").on_change = [this](Control& bar) { IntervalChanged(bar); };
    Ctl("btnClean").on_click = [this](Control& clean) { Clean(clean); };
    Ctl("btnCancel").on_click = [this](Control&) { Cancel(); };
    for (const char* name : {"btnClean", "btnCancel", "VScroll1"})
      Ctl(name).on_key_press = [this](Control&, int& ch) {
        if (ch != key::kEscape) return;
        ch = 0;
        Cancel();
      };
  }
  RunEnd end() const { return cancel_flag_ == 0 ? RunEnd::kCompleted : RunEnd::kCancelled; }

 protected:
  void Load() override {
    self().SetCaption("Progress Window");
    Ctl("lblDrive").SetCaption(std::string(1, DriveLetter(d_)));
  }

 private:
  void IntervalChanged(Control& bar) {
    clean_interval_ = static_cast<std::int16_t>(bar.Value());
    Ctl("lblInterval").SetCaption(CountText(clean_interval_));
    Ctl("lblTotTime").SetCaption(SecondsText(clean_interval_));
    Ctl("lblTimeLeft").SetCaption(SecondsText(clean_interval_));
  }
  void Clean(Control& clean) {
    clean.SetEnabled(false);  // the focus moves on to btnCancel, so Esc still cancels
    Ctl("VScroll1").SetEnabled(false);
    Ctl("btnCancel").SetCaption("Cancel &Operation");
    RunCleaning(s_, *this, d_, clean_interval_, cancel_flag_);
  }
  void Cancel() {
    cancel_flag_ = -1;
    // While a run is going on, RunCleaning sees the flag after its current second and unloads.
    if (Ctl("btnCancel").Caption() == kQuitCaption) Unload();
  }
  Services& s_;
  const int d_;
  std::int16_t cancel_flag_ = 0;
  std::int16_t clean_interval_ = kMaxInterval;
};

}  // namespace

RunEnd ShowStandby(Services& s, int d) {
  Standby standby(s, d);
  standby.ShowModal();
  return standby.end();
}

}  // namespace hs
