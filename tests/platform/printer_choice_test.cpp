// Choosing the printer back end from the setting, and what an unset setting finds.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/errors.h"
#include "platform/system/linux_syscalls.h"
#include "platform/printers/printers.h"
#include "printer_support.h"
#include "support/error_of.h"
#include "testing/fake_clock.h"
#include "fake_cups_api.h"

namespace hs::printer_test {
namespace {

using support::ErrorOf;
using support::ReadFile;

// The first job's document as the double notes it.
const std::string kText = std::string("start 42 ") + kFormatText;

class MakePrinterTest : public ::testing::Test {
 protected:
  LinuxSyscalls sys_;
  FakeClock clock_;
};

TEST_F(MakePrinterTest, SettingChoosesTheQueueAndTheFormat) {
  struct Case {
    const char* setting;
    const char* created;
    const char* format;
  };
  const Case cases[] = {
      {"cups", "create (default) Headsweep", kFormatText},
      {"CUPS", "create (default) Headsweep", kFormatText},
      {"cups:", "create (default) Headsweep", kFormatText},
      {"cups:Office_Laser", "create Office_Laser Headsweep", kFormatText},
      {"Cups:lp2", "create lp2 Headsweep", kFormatText},
      {"cups-raw", "create (default) Headsweep", kFormatRaw},
      {"CUPS-RAW:", "create (default) Headsweep", kFormatRaw},
      {"cups-raw:dotmatrix", "create dotmatrix Headsweep", kFormatRaw},
  };
  for (const Case& c : cases) {
    auto api = std::make_shared<FakeCupsApi>();
    auto printer = MakePrinter(c.setting, sys_, clock_, api);
    EXPECT_TRUE(api->calls.empty()) << c.setting;  // no scheduler traffic before printing
    printer->SendLine("x");
    ASSERT_EQ(api->calls.size(), 3u) << c.setting;
    EXPECT_EQ(api->calls[0], c.created) << c.setting;
    EXPECT_EQ(api->calls[1], std::string("start 42 ") + c.format) << c.setting;
  }
}

TEST_F(MakePrinterTest, PathLikeSettingsAreFiles) {
  TempDir dir;
  for (const char* name : {"cupsfile", "cups-rawfile"}) {  // start like a CUPS setting, but are paths
    auto api = std::make_shared<FakeCupsApi>();
    fs::path path = dir / name;
    auto printer = MakePrinter(path.c_str(), sys_, clock_, api);
    printer->SendLine("to file");
    printer->EndDocument();
    EXPECT_TRUE(api->calls.empty()) << name;
    EXPECT_EQ(ReadFile(path), "to file\r\n") << name;
  }
}

TEST_F(MakePrinterTest, UnsetPrefersTheCupsDefaultDecidedAtEachOpen) {
  if (fs::exists("/dev/lp0")) GTEST_SKIP() << "this machine has a parallel port";
  for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
    auto api = std::make_shared<FakeCupsApi>();
    auto printer = MakePrinter(setting, sys_, clock_, api);
    EXPECT_TRUE(api->calls.empty());

    // No default destination: the first port, which is missing here, and must not be created.
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceUnavailable);
    EXPECT_FALSE(fs::exists("/dev/lp0"));
    EXPECT_FALSE(printer->IsOpen());
    EXPECT_EQ(printer->FailureDetail(), "/dev/lp0: No such file or directory");

    // A scheduler with a default that appears later is used by the next print, as text.
    api->has_default = true;
    printer->SendLine("y");
    EXPECT_TRUE(printer->IsOpen());
    printer->SendLine("z");  // an open channel is not looked up again
    printer->Abandon();
    EXPECT_EQ(api->calls, (Calls{"default?", "default?", "create (default) Headsweep", kText, "write y\r\n",
                                 "write z\r\n", "cancel 42"}));
  }
}

TEST_F(MakePrinterTest, UnsetWithASilentServerIsNotRespondingNotThePort) {
  auto api = std::make_shared<FakeCupsApi>();
  api->default_hangs = true;
  auto printer = MakePrinter(nullptr, sys_, clock_, api);
  printer->SetKeepWaiting([] { return false; });
  EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceTimeout);
  EXPECT_EQ(printer->FailureDetail(), "print server /run/cups/cups.sock: stopped waiting for the print server");
  EXPECT_EQ(api->calls, Calls{"default?"});
}

TEST_F(MakePrinterTest, UnsetWithCupsSetUpButNotRunningSaysSoInsteadOfTryingThePort) {
  ScopedEnv server("CUPS_SERVER", "/run/cups/cups.sock");  // set up here, whatever /etc holds
  auto api = std::make_shared<FakeCupsApi>();
  api->server_down = true;
  api->reason = "cannot reach the print server (Connection refused)";
  auto printer = MakePrinter(nullptr, sys_, clock_, api);
  EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceUnavailable);
  // The socket's path would push the reason past the window's width, so the server goes unnamed.
  EXPECT_EQ(printer->FailureDetail(), "print server: cannot reach the print server (Connection refused)");
  EXPECT_FALSE(printer->IsOpen());

  // Once it runs, the same printer prints there.
  api->server_down = false;
  api->has_default = true;
  printer->SendLine("y");
  printer->EndDocument();
  EXPECT_EQ(api->data, "y\r\n");
}

TEST_F(MakePrinterTest, AFailedJobStaysWithCupsForItsRetry) {
  auto api = std::make_shared<FakeCupsApi>();
  api->has_default = true;
  auto printer = MakePrinter(nullptr, sys_, clock_, api);
  printer->SendLine("heading");
  api->write_status = ipp::kHttpError;
  EXPECT_EQ(ErrorOf([&] { printer->SendLine("text"); }), err::kDeviceIoError);
  api->has_default = false;  // the default went away meanwhile: the retry still goes to CUPS
  api->write_status = ipp::kHttpContinue;
  printer->SendLine("text");
  printer->EndDocument();
  EXPECT_EQ(api->data, "heading\r\nheading\r\ntext\r\n");
  EXPECT_EQ(api->calls.front(), "default?");
  EXPECT_EQ(std::count(api->calls.begin(), api->calls.end(), "default?"), 1);
}

}  // namespace
}  // namespace hs::printer_test
