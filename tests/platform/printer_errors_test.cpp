// How printer failures and print text are put into words and bytes.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/errors.h"
#include "platform/printers/printers.h"
#include "printer_support.h"

namespace hs::printer_test {
namespace {

TEST(PrinterErrors, ErrnoMapsToPrinterErrors) {
  struct Case {
    int errno_value;
    int expected;
  };
  const Case cases[] = {
      {ENOSPC, err::kOutOfPaper},        {EIO, err::kDeviceFault},
      {ETIMEDOUT, err::kDeviceTimeout},  {EAGAIN, err::kDeviceTimeout},
      {ENXIO, err::kDeviceUnavailable},  {ENODEV, err::kDeviceUnavailable},
      {ENOENT, err::kDeviceUnavailable}, {EBUSY, err::kDeviceUnavailable},
      {EACCES, err::kDeviceIoError},     {EPIPE, err::kDeviceIoError},
      {EROFS, err::kDeviceIoError},      {EISDIR, err::kDeviceIoError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrinterErrorFromErrno(c.errno_value), c.expected) << "errno " << c.errno_value;
  }
}

TEST(PrinterErrors, IppStatusMapsToPrinterErrors) {
  struct Case {
    int status;
    int expected;
  };
  const Case cases[] = {
      {ipp::kErrorNotFound, err::kDeviceUnavailable},
      {ipp::kErrorServiceUnavailable, err::kDeviceUnavailable},
      {ipp::kErrorNotAcceptingJobs, err::kDeviceFault},
      {ipp::kErrorPrinterIsDeactivated, err::kDeviceFault},
      {ipp::kStoppedWaiting, err::kDeviceTimeout},  // a silent server is a printer not responding
      {ipp::kErrorForbidden, err::kDeviceIoError},
      {ipp::kErrorInternal, err::kDeviceIoError},
      {ipp::kOk, err::kDeviceIoError},  // a failure that left no reason
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrinterErrorFromIpp(c.status), c.expected) << std::hex << "status 0x" << c.status;
  }
}

TEST(PrintText, Cp437BecomesUtf8AsTheScreenShowsIt) {
  struct Case {
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain ASCII ~", "plain ASCII ~"},
      {"line\r\nnext\r\n\f", "line\r\nnext\r\n\f"},  // line ends and the closing form feed stay
      // Other control codes print as the glyphs the viewer shows, never as printer commands.
      {"a\tb\x1B[2J\x07\x08\x7F", "a\u25CBb\u2190[2J\u2022\u25D8\u2302"},
      {"\x01\x03\x1F\x0B", "\u263A\u2665\u25BC\u2642"},
      {"lone\rCR and lone\nLF", "lone\rCR and lone\nLF"},
      {std::string("NUL\0", 4), "NUL "},
      {kCp437Line, kCp437LineAsUtf8},
      {"\x81\x82\x9C\xE1\xFE\xFF", "\u00FC\u00E9\u00A3\u00DF\u25A0\u00A0"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintTextAsUtf8(c.cp437), c.utf8) << c.cp437;
}

TEST(PrintText, FailureDetailIsOneCp437LineForTheScreen) {
  struct Case {
    std::string reason;
    std::string line;
  };
  const Case cases[] = {
      {"The printer or class does not exist.", "queue office: The printer or class does not exist."},
      // A translated reason keeps the letters CP437 has; the rest become '?'.
      {"Imprimante \u00AB x \u00BB introuvable \u20AC", "queue office: Imprimante \xAE x \xAF introuvable ?"},
      {"two\nlines\r\n", "queue office: two lines"},
      {"bad \xFF byte, cut \xC3", "queue office: bad ? byte, cut ?"},
      {"", "queue office:"},
  };
  for (const Case& c : cases) EXPECT_EQ(DetailLine("queue office", c.reason), c.line) << c.reason;
}

}  // namespace
}  // namespace hs::printer_test
