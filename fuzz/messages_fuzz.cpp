// The three error windows for any error number, free space and viewed file name: each has a
// text that fits the screen, the right buttons and title, and shows and answers as a window.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/system/errors.h"
#include "cleaning/recording_errors.h"
#include "records/formats.h"
#include "viewing/print.h"
#include "viewing/view_errors.h"
#include "testing/headless_display.h"

using namespace hs;

namespace {

std::int32_t Take32(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t v = 0;
  std::size_t n = size < 4 ? size : 4;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return static_cast<std::int32_t>(v);
}

// Message text: lines joined by CR LF, no other line ends, every line narrow enough for the box.
void CheckText(const std::string& text, const char* which) {
  HS_FUZZ_CHECK(!text.empty(), which);
  HS_FUZZ_CHECK(hs::fuzz::OnlyCrLfPairs(text), which);
  for (const std::string& line : SplitLines(text)) HS_FUZZ_CHECK(line.size() <= 76, std::string(which) + ": " + line);
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Shows the window twice, answering with Esc and with Enter, and checks the answers and that
// every line of the text is on the screen.
void Show(const std::string& text, Buttons buttons, const std::string& title) {
  HeadlessDisplay display;
  Toolkit tk{display};
  const std::vector<std::string> lines = SplitLines(text);
  bool all_shown = true;
  auto look = [&] {
    for (const std::string& line : lines) {
      bool found = line.empty();
      for (int r = 0; r < 25 && !found; ++r) found = Contains(display.Row(r), line);
      all_shown &= found;
    }
  };
  display.Then(look).Key(key::kEscape).Key(key::kEnter);
  int esc = tk.MessageBox(text, buttons, title);
  int enter = tk.MessageBox(text, buttons, title);
  HS_FUZZ_CHECK(esc == (buttons == Buttons::kOk ? answer::kOk : answer::kCancel), title);
  HS_FUZZ_CHECK(enter == (buttons == Buttons::kRetryCancel ? answer::kRetry : answer::kOk), title);
  HS_FUZZ_CHECK(all_shown, title + ": a line of the message is not on the screen");
  HS_FUZZ_CHECK(display.ScriptDone() && tk.TopForm() == nullptr, title);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int error = Take32(data, size);
  // Mostly small numbers, where the table's rows are; the whole range now and then.
  if ((error & 0x70000000) != 0x70000000) error = static_cast<std::int16_t>(error & 0xFFFF);
  const std::int32_t free_space = Take32(data, size);
  const std::string name(reinterpret_cast<const char*>(data), size);

  const std::string error_text = ErrorText(error);
  HS_FUZZ_CHECK(!error_text.empty(), std::to_string(error));
  const std::string number_lines = "The error is: " + error_text + "\r\nThe error number is: " + CountText(error);

  {
    MessageWindow w = RecordingErrorWindow(error, free_space);
    CheckText(w.text, "recording");
    const bool ok_only = error == err::kDiskMediaError || error == err::kDiskFull;
    HS_FUZZ_CHECK(w.buttons == (ok_only ? Buttons::kOk : Buttons::kRetryCancel), std::to_string(error));
    if (error == err::kDiskFull) {
      HS_FUZZ_CHECK(w.text.ends_with("\r\n" + FreeSpaceLine(free_space)), w.text);
      HS_FUZZ_CHECK(Contains(FreeSpaceLine(free_space), std::to_string(free_space)), FreeSpaceLine(free_space));
    } else if (error != err::kDiskMediaError && error != err::kDiskNotReady && error != err::kPermissionDenied) {
      HS_FUZZ_CHECK(w.text.ends_with(number_lines + "\r\n\r\n"), w.text);
    }
    Show(w.text, w.buttons, kRecordingErrorTitle);
  }
  {
    const std::string kind = KindWord(name);
    HS_FUZZ_CHECK(kind == (name == kLogFile ? "LOG" : "HELP"), name);
    MessageWindow w = ViewErrorWindow(error, kind);
    CheckText(w.text, "view");
    HS_FUZZ_CHECK(w.title == kind + " View Error Window", w.title);
    const bool ok_only = error == kLogMissingError || error == kHelpMissingError || error == err::kDiskMediaError;
    HS_FUZZ_CHECK(w.buttons == (ok_only ? Buttons::kOk : Buttons::kRetryCancel), std::to_string(error));
    HS_FUZZ_CHECK(!w.text.ends_with("\r\n"), w.text);
    if (!ok_only && error != err::kDiskNotReady) HS_FUZZ_CHECK(w.text.ends_with(number_lines), w.text);
    Show(w.text, w.buttons, w.title);
  }
  {
    MessageWindow w = PrintErrorWindow(error);
    CheckText(w.text, "print");
    HS_FUZZ_CHECK(w.title == "Print Error Window" && w.buttons == Buttons::kRetryCancel, w.title);
    const bool named = error != err::kOutOfPaper && error != err::kDeviceTimeout && error != err::kDeviceFault &&
                       error != err::kDeviceUnavailable;
    HS_FUZZ_CHECK(named == w.text.ends_with(number_lines), w.text);
    Show(w.text, w.buttons, w.title);
  }
  return 0;
}
