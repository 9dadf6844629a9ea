// One cleaning run, from the prompt for the cleaning diskette to the recorded result.
#include "cleaning/clean_drive.h"

#include <string>

#include "cleaning/query.h"
#include "cleaning/standby.h"
#include "records/formats.h"
#include "app/retry.h"

namespace hs {

CleaningResult CleanDrive(Services& s, int d, const Statistics& shown, const Statistics& recorded) {
  const std::string prompt =
      "Insert Cleaning disk into drive " + std::string(1, DriveLetter(d)) + kCrLf + "     (Press Cancel to abort)";
  if (s.tk.MessageBox(prompt, Buttons::kOkCancel, "Ready to Clean drive") != answer::kOk) return {false, shown, recorded};
  if (ShowStandby(s, d) != RunEnd::kCompleted) return {false, shown, recorded};

  // Counted before the note and whatever the recording achieves.
  const Tally counted{shown.WithRun(d), recorded};
  std::string note;
  try {
    note = ShowQuery(s);
  } catch (const Interrupted&) {
    // Ended while the note was being typed: the run was completed, so it is recorded as Enter
    // would have recorded it, and the end goes on.
    RecordRun(s, d, kDefaultNote, counted);
    throw;
  }
  const Tally after = RecordRun(s, d, note, counted);
  return {true, after.shown, after.recorded};
}

}  // namespace hs
