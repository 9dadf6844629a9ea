// ReadStatistics on any contents of hdsweep.ini: it must not crash, must leave every value it
// cannot read soundly as it was, and must take what it does read exactly as the file holds it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "records/formats.h"
#include "records/statistics.h"

using namespace hs;
using hs::fuzz::ScratchDir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = hs::fuzz::Contents(data, size);
  ScratchDir::Get().Write(kStatsFile, bytes);

  PosixFileServices files(ScratchDir::Get().path());
  // Values no file line can produce by accident, so "kept" and "read" are told apart.
  const std::string kDate = "\x01kept\x01";
  const Statistics current{kDate, -12345, 12345};

  const Statistics read = ReadStatistics(files, current);

  const auto lines = hs::fuzz::ReferenceLines(bytes, 4);
  const std::string expected_date = lines.size() >= 2 ? lines[1] : kDate;
  std::int16_t a = -12345, b = 12345;
  if (lines.size() >= 3) hs::fuzz::ReferenceNumber(lines[2], a);
  if (lines.size() >= 4) hs::fuzz::ReferenceNumber(lines[3], b);

  HS_FUZZ_CHECK(read.last_run_date == expected_date, "date \"" + read.last_run_date + "\"");
  HS_FUZZ_CHECK(read.last_run_date.find_first_of("\r\n") == std::string::npos, "a line end in the date");
  HS_FUZZ_CHECK(read.last_run_date.size() <= kMaxLineLength || read.last_run_date == kDate, "date too long");
  HS_FUZZ_CHECK(read.count_a == a, "A=" + std::to_string(read.count_a) + " want " + std::to_string(a));
  HS_FUZZ_CHECK(read.count_b == b, "B=" + std::to_string(read.count_b) + " want " + std::to_string(b));
  // Reading never writes.
  HS_FUZZ_CHECK(ScratchDir::Get().Read(kStatsFile) == bytes, "the file changed while it was read");
  return 0;
}
