// One cleaning run, from the prompt for the cleaning diskette to the recorded result.
#include "cleaning/clean_drive.h"

#include <string>

#include "cleaning/query.h"
#include "cleaning/record_run.h"
#include "cleaning/standby.h"
#include "records/formats.h"
#include "app/retry.h"

namespace hs {

std::optional<Tally> CleanDrive(Services& s, int d, const Tally& before) {
  const std::string prompt =
      "Insert Cleaning disk into drive " + std::string(1, DriveLetter(d)) + kCrLf + "     (Press Cancel to abort)";
  if (s.tk.MessageBox(prompt, Buttons::kOkCancel, "Ready to Clean drive") != answer::kOk) return std::nullopt;
  if (ShowStandby(s, d) != RunEnd::kCompleted) return std::nullopt;

  // Counted before the note and whatever the recording achieves.
  const Tally counted{before.shown.WithRun(d), before.recorded};
  std::string note;
  try {
    note = ShowQuery(s);
  } catch (const Interrupted&) {
    // Ended while the note was being typed: the run was completed, so it is recorded as Enter
    // would have recorded it, and the end goes on.
    RecordRun(s, d, kDefaultNote, counted);
    throw;
  }
  return RecordRun(s, d, note, counted);
}

}  // namespace hs
