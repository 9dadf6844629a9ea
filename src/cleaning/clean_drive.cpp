// One cleaning run, from the prompt for the cleaning diskette to the recorded result.
#include "cleaning/clean_drive.h"

#include <cstdint>
#include <limits>
#include <string>

#include "cleaning/query.h"
#include "cleaning/standby.h"
#include "records/record_run.h"

namespace hs {
namespace {

// A count that has reached the top of its 16-bit range stays there rather than turning negative.
void CountRun(std::int16_t& count) {
  if (count < std::numeric_limits<std::int16_t>::max()) ++count;
}

void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

void CleanDrive(Program& p, int d, const MainWindowHooks& main) {
  p.v.CrLf = kCrLf;
  const std::string prompt = "Insert Cleaning disk into drive " + std::string(1, static_cast<char>(65 + d)) + p.v.CrLf +
                             "     (Press Cancel to abort)";
  if (p.tk.MessageBox(prompt, Buttons::kOkCancel, "Ready to Clean drive") != answer::kOk) {
    Call(main.focus_dummy);
    return;
  }

  p.v.SelectedDrive = static_cast<std::int16_t>(d);
  ShowStandby(p);
  if (p.v.CancelFlag == 0) {
    // Counted before the note and whatever the recording achieves.
    CountRun(p.v.SelectedDrive == 0 ? p.v.CleanCountA : p.v.CleanCountB);
    ShowQuery(p);
    RecordRun(p);
    Call(main.show_statistics);
  }
  Call(main.focus_dummy);
}

}  // namespace hs
