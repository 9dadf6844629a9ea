// The statistics file hdsweep.ini: section line, last-run date, count of A, count of B.
#include "records/statistics.h"

#include <memory>
#include <new>

#include "platform/errors.h"

namespace hs {

void ReadStatistics(Program& p) {
  std::unique_ptr<TextFile> file;
  try {
    std::optional<std::string> name = p.files.FindFile(kStatsFile);
    if (!name) return;
    file = p.files.Open(*name, OpenMode::kInput);
    // Each value is taken as soon as its line is read, so a file that ends early, or fails
    // to read part way, keeps the current values for the lines it does not hold.
    file->ReadLine();
    p.v.LastRunDate = file->ReadLine();
    if (auto a = file->ReadNumber()) p.v.CleanCountA = *a;
    if (auto b = file->ReadNumber()) p.v.CleanCountB = *b;
  } catch (const DosError&) {
    // Runs while the main window loads, where no error window can be shown: keep what we have.
  } catch (const std::bad_alloc&) {
  }
  if (file) {
    try {
      file->Close();
    } catch (const DosError&) {
    }
  }
}

void WriteStatistics(Program& p) {
  p.v.LastRunDate = p.TodayText();
  // Written beside the old file and renamed over it, so a failure never leaves it torn or empty.
  p.files.ReplaceFile(kStatsFile,
                      {"[Headsweep v1.0]", p.v.LastRunDate, CountText(p.v.CleanCountA), CountText(p.v.CleanCountB)});
}

}  // namespace hs
