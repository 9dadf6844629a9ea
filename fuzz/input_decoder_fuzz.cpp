// The terminal input decoder on any bytes, split into reads at any moments. Each record of the
// input is one read: a control byte (low 5 bits: length, high 3 bits: the pause before it),
// then that many bytes.
//   - Every event is well formed: Alt and Ctrl keys type no character, no key types DEL or a
//     control character other than Enter, Tab, Backspace and Esc, mouse cells are on the grid.
//   - No input yields more events than it has bytes; a read yields at most two more, from the
//     tail held over from the reads before it (an Esc and the key glued to it).
//   - How the bytes are split into reads does not matter when no pause reaches the Esc timeout.
//   - Once the deadline has passed, nothing stays pending.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/terminal/input_decoder.h"

using namespace hs;
using std::chrono::milliseconds;

namespace {

struct Read {
  std::string bytes;
  milliseconds pause;
};

constexpr milliseconds kPauses[8] = {milliseconds(0),  milliseconds(0),  milliseconds(1),  milliseconds(10),
                                     milliseconds(24), milliseconds(25), milliseconds(26), milliseconds(1000)};

HS_FUZZ_UNTRACED std::vector<Read> Reads(const std::uint8_t* data, std::size_t size) {
  std::vector<Read> reads;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t c = data[i++];
    std::size_t len = c & 0x1F;
    if (len > size - i) len = size - i;
    reads.push_back({std::string(reinterpret_cast<const char*>(data) + i, len), kPauses[c >> 5]});
    i += len;
  }
  return reads;
}

bool Same(const InputEvent& a, const InputEvent& b) {
  return a.type == b.type && a.code == b.code && a.shift == b.shift && a.ch == b.ch && a.row == b.row &&
         a.col == b.col && a.button == b.button && a.pressed == b.pressed && a.signal == b.signal;
}

std::string Describe(const InputEvent& e) {
  return "type " + std::to_string(static_cast<int>(e.type)) + " code " + std::to_string(e.code) + " shift " +
         std::to_string(e.shift) + " ch " + std::to_string(e.ch) + " at " + std::to_string(e.row) + "," +
         std::to_string(e.col);
}

void CheckEvent(const InputEvent& e) {
  if (e.type == InputEvent::Type::kKey) {
    // Virtual key codes, or the one code for a character code page 437 cannot hold.
    HS_FUZZ_CHECK((e.code > 0 && e.code <= 255) || (e.code == key::kUntypable && e.ch == 0), Describe(e));
    HS_FUZZ_CHECK((e.shift & ~(shift::kShift | shift::kCtrl | shift::kAlt)) == 0, Describe(e));
    if (e.shift & (shift::kAlt | shift::kCtrl)) HS_FUZZ_CHECK(e.ch == 0, Describe(e));
    const bool control = e.ch < 0x20 || e.ch == 0x7F;
    HS_FUZZ_CHECK(!control || e.ch == 0 || e.ch == key::kEnter || e.ch == key::kTab || e.ch == key::kBackspace ||
                      e.ch == key::kEscape,
                  Describe(e));
    if (e.ch == key::kEnter || e.ch == key::kTab || e.ch == key::kBackspace || e.ch == key::kEscape)
      HS_FUZZ_CHECK(e.code == e.ch, Describe(e));
  } else {
    HS_FUZZ_CHECK(e.type == InputEvent::Type::kMouse, Describe(e));
    HS_FUZZ_CHECK(e.row >= 0 && e.col >= 0, Describe(e));
    HS_FUZZ_CHECK(e.button <= MouseButton::kWheelDown, Describe(e));
    if (e.button == MouseButton::kWheelUp || e.button == MouseButton::kWheelDown) HS_FUZZ_CHECK(e.pressed, Describe(e));
  }
}

// Feeds the reads, each after its pause (or none), taking the events after every read, and
// finally long after the last one.
std::vector<InputEvent> Decode(const std::vector<Read>& reads, bool with_pauses, bool& could_expire) {
  InputDecoder d;
  std::vector<InputEvent> events;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::chrono::steady_clock::time_point last_byte = now;
  bool any_bytes = false;
  could_expire = false;
  for (const Read& r : reads) {
    if (with_pauses) now += r.pause;
    if (any_bytes && now - last_byte >= InputDecoder::kEscTimeout) could_expire = true;
    d.Feed(r.bytes, now);
    if (!r.bytes.empty()) {
      last_byte = now;
      any_bytes = true;
    }
    if (auto deadline = d.Deadline()) {
      HS_FUZZ_CHECK(any_bytes && *deadline == last_byte + InputDecoder::kEscTimeout, "deadline off the last byte");
    }
    std::vector<InputEvent> got = d.Take(now);
    HS_FUZZ_CHECK(got.size() <= r.bytes.size() + 2, "more events than bytes");
    events.insert(events.end(), got.begin(), got.end());
  }
  if (auto deadline = d.Deadline()) {
    std::vector<InputEvent> got = d.Take(*deadline);
    events.insert(events.end(), got.begin(), got.end());
    HS_FUZZ_CHECK(!d.Deadline(), "still pending after its deadline");
  }
  std::vector<InputEvent> rest = d.Take(now + std::chrono::seconds(5));
  HS_FUZZ_CHECK(rest.empty(), "events appeared with no new bytes");
  return events;
}

void CheckSame(const std::vector<InputEvent>& a, const std::vector<InputEvent>& b, const char* what) {
  HS_FUZZ_CHECK(a.size() == b.size(), std::string(what) + ": " + std::to_string(a.size()) + " vs " +
                                          std::to_string(b.size()) + " events");
  for (std::size_t i = 0; i < a.size(); ++i) {
    HS_FUZZ_CHECK(Same(a[i], b[i]), std::string(what) + " at " + std::to_string(i) + ": " + Describe(a[i]) +
                                        " vs " + Describe(b[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Read> reads = Reads(data, size);
  std::string all;
  for (const Read& r : reads) all += r.bytes;

  bool could_expire = false, unused = false;
  const std::vector<InputEvent> timed = Decode(reads, true, could_expire);
  const std::vector<InputEvent> split = Decode(reads, false, unused);
  const std::vector<InputEvent> whole = Decode({Read{all, milliseconds(0)}}, false, unused);

  std::size_t bytes = all.size();
  HS_FUZZ_CHECK(whole.size() <= bytes, "more events than bytes");
  for (const InputEvent& e : timed) CheckEvent(e);
  for (const InputEvent& e : whole) CheckEvent(e);
  CheckSame(split, whole, "split into reads");
  if (!could_expire) CheckSame(timed, whole, "reads with short pauses");
  return 0;
}
