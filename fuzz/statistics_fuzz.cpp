// ReadStatistics on any contents of hdsweep.ini: it must not crash, must leave every value it
// cannot read soundly as it was, and must take what it does read exactly as the file holds it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/printers.h"
#include "records/statistics.h"
#include "testing/fake_clock.h"
#include "testing/fake_printer.h"
#include "testing/headless_display.h"

using namespace hs;
using hs::fuzz::ScratchDir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = hs::fuzz::Contents(data, size);
  ScratchDir::Get().Write(kStatsFile, bytes);

  HeadlessDisplay display;
  Toolkit tk{display};
  PosixFileServices files(ScratchDir::Get().path());
  hs::fuzz::NullHardware hw;
  FakePrinter printer;
  FakeClock clock;
  Program p{tk, files, hw, printer, clock, {}};
  // Values no file line can produce by accident, so "kept" and "read" are told apart.
  const std::string kDate = "\x01kept\x01";
  p.v.LastRunDate = kDate;
  p.v.CleanCountA = -12345;
  p.v.CleanCountB = 12345;
  p.v.DriveCount = 2;

  ReadStatistics(p);

  const auto lines = hs::fuzz::ReferenceLines(bytes, 4);
  const std::string expected_date = lines.size() >= 2 ? lines[1] : kDate;
  std::int16_t a = -12345, b = 12345;
  if (lines.size() >= 3) hs::fuzz::ReferenceNumber(lines[2], a);
  if (lines.size() >= 4) hs::fuzz::ReferenceNumber(lines[3], b);

  HS_FUZZ_CHECK(p.v.LastRunDate == expected_date, "date \"" + p.v.LastRunDate + "\"");
  HS_FUZZ_CHECK(p.v.LastRunDate.find_first_of("\r\n") == std::string::npos, "a line end in the date");
  HS_FUZZ_CHECK(p.v.LastRunDate.size() <= kMaxLineLength || p.v.LastRunDate == kDate, "date too long");
  HS_FUZZ_CHECK(p.v.CleanCountA == a, "A=" + std::to_string(p.v.CleanCountA) + " want " + std::to_string(a));
  HS_FUZZ_CHECK(p.v.CleanCountB == b, "B=" + std::to_string(p.v.CleanCountB) + " want " + std::to_string(b));
  // Reading never writes and never touches the other values.
  HS_FUZZ_CHECK(p.v.DriveCount == 2 && p.v.ViewText.empty() && p.v.LogNote.empty(), "");
  HS_FUZZ_CHECK(display.bells == 0 && tk.TopForm() == nullptr, "a window or bell while reading");
  return 0;
}
