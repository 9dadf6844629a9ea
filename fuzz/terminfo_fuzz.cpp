// A terminfo entry of any bytes, then its strings expanded: nothing read outside the bytes, every
// answer within them, and bounded output for any string.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/terminal/terminfo.h"
#include "platform/terminal/terminfo_params.h"

using namespace hs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = hs::fuzz::Contents(data, size);
  const auto t = Terminfo::Parse(bytes);
  // The parameter language on the raw bytes too, so strings no valid entry holds are tried; a
  // conversion of three bytes or more writes at most its width's 10,000 characters.
  const std::string_view text = std::string_view(bytes).substr(0, 4096);
  const std::string raw = ExpandParams(text, {24, 79, -1, 1 << 30});
  HS_FUZZ_CHECK(raw.size() <= 10001 * text.size(), "unbounded expansion");
  if (!t) return 0;
  HS_FUZZ_CHECK(t->names().size() < bytes.size(), "names longer than the file");
  for (const char* name : {"cup", "setaf", "rep", "smcup", "acsc", "XM", "Ms"}) {
    const auto s = t->String(name);
    if (!s) continue;
    HS_FUZZ_CHECK(s->size() < bytes.size(), std::string(name) + " longer than the file");
    ExpandParams(*s, {5, 17});
  }
  for (const char* name : {"am", "bce", "RGB"}) {
    const int f = t->Flag(name);
    HS_FUZZ_CHECK(f >= -1 && f <= 1, "flag out of range");
  }
  for (const char* name : {"colors", "cols", "U8"}) HS_FUZZ_CHECK(t->Number(name) >= -2, "number below -2");
  for (std::string_view n : t->ExtendedNames()) HS_FUZZ_CHECK(n.size() < bytes.size(), "name longer than the file");
  return 0;
}
