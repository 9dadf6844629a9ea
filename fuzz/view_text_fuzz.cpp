// The view request's reader on any file contents: at most kViewCapacity characters, made of
// whole lines each ending in CR LF, the first lines of the file in order, and as many as fit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/system/errors.h"
#include "records/formats.h"
#include "viewing/view_file.h"

using namespace hs;
using hs::fuzz::ScratchDir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = hs::fuzz::Contents(data, size);
  ScratchDir::Get().Write(kLogFile, bytes);
  PosixFileServices files(ScratchDir::Get().path());

  std::string text;
  try {
    std::unique_ptr<TextFile> file = files.Open(kLogFile, OpenMode::kInput);
    ViewTextReader reader(*file, text);
    while (reader.Step()) {
    }
    file->Close();
  } catch (const DosError& e) {
    hs::fuzz::Fail("a readable file failed to read", std::to_string(e.number()));
  }

  HS_FUZZ_CHECK(text.size() <= kViewCapacity, std::to_string(text.size()));
  // No line end of the file survives except as the CR LF after each line.
  HS_FUZZ_CHECK(hs::fuzz::OnlyCrLfPairs(text), "a lone CR or LF");
  HS_FUZZ_CHECK(text.empty() || text.ends_with("\r\n"), "the last line has no line end");

  std::string expected;
  for (const std::string& line : hs::fuzz::ReferenceLines(bytes, SIZE_MAX, kViewCapacity)) {
    if (expected.size() + line.size() + 2 > kViewCapacity) break;
    expected += line + "\r\n";
  }
  HS_FUZZ_CHECK(text == expected, "got " + std::to_string(text.size()) + " chars, want " + std::to_string(expected.size()));
  return 0;
}
