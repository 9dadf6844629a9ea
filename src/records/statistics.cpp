#include "records/statistics.h"

#include <limits>
#include <memory>
#include <new>

#include "platform/system/errors.h"
#include "records/formats.h"

namespace hs {

Statistics Statistics::WithRun(int drive) const {
  Statistics s = *this;
  std::int16_t& count = drive == 0 ? s.count_a : s.count_b;
  if (count < std::numeric_limits<std::int16_t>::max()) ++count;
  return s;
}

Statistics AddOwnRuns(const Statistics& in_file, const Statistics& recorded, const Statistics& shown) {
  auto add = [](int base, int own) {
    const int n = base + own;
    return static_cast<std::int16_t>(n > std::numeric_limits<std::int16_t>::max()   ? std::numeric_limits<std::int16_t>::max()
                                     : n < std::numeric_limits<std::int16_t>::min() ? std::numeric_limits<std::int16_t>::min()
                                                                                    : n);
  };
  Statistics s = in_file;
  s.count_a = add(in_file.count_a, shown.count_a - recorded.count_a);
  s.count_b = add(in_file.count_b, shown.count_b - recorded.count_b);
  return s;
}

Statistics ReadStatistics(FileServices& files, Statistics current) {
  std::unique_ptr<TextFile> file;
  try {
    std::optional<std::string> name = files.FindFile(kStatsFile);
    if (!name) return current;
    file = files.Open(*name, OpenMode::kInput);
    // Each value is taken as soon as its line is read, so a file that ends early, or fails
    // to read part way, keeps the current values for the lines it does not hold.
    file->ReadLine();
    current.last_run_date = file->ReadLine();
    if (auto a = file->ReadNumber()) current.count_a = *a;
    if (auto b = file->ReadNumber()) current.count_b = *b;
  } catch (const DosError&) {
    // Read while the main window loads, where no error window can be shown: keep what we have.
  } catch (const std::bad_alloc&) {
  }
  if (file) {
    try {
      file->Close();
    } catch (const DosError&) {
    }
  }
  return current;
}

void WriteStatistics(FileServices& files, const Statistics& s) {
  // Written beside the old file and renamed over it, so a failure never leaves it torn or empty.
  files.ReplaceFile(kStatsFile, {"[Headsweep v1.0]", s.last_run_date, CountText(s.count_a), CountText(s.count_b)});
}

}  // namespace hs
