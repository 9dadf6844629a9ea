// The CUPS channel against a double of libcups.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/errors.h"
#include "platform/printers/printers.h"
#include "printer_support.h"
#include "support/error_of.h"
#include "fake_cups_api.h"

namespace hs::printer_test {
namespace {

using support::ErrorOf;

// The double numbers its jobs from 42 in each new instance, so this is the log entry for the first
// job's start. Tests that reach a second or third job spell out "start 43" or "start 44".
const std::string kText = std::string("start 42 ") + kFormatText;
const std::string kRaw = std::string("start 42 ") + kFormatRaw;

class CupsPrinterTest : public ::testing::Test {
 protected:
  // Shared with the printer, so a test can change the double's behaviour and read its log while
  // the printer is in use. Table-driven tests build one per case instead, which restarts the job
  // numbers and empties the log.
  std::shared_ptr<FakeCupsApi> api_ = std::make_shared<FakeCupsApi>();
};

TEST_F(CupsPrinterTest, EachModeStreamsOneJobPerDocumentInItsFormat) {
  struct Case {
    CupsMode mode;
    const char* format;
    std::string bytes;  // what the queue gets for "one", the CP437 line and "\f"
  };
  const Case cases[] = {
      {CupsMode::kText, kFormatText, "one\r\n" + kCp437LineAsUtf8 + "\f"},
      {CupsMode::kRaw, kFormatRaw, "one\r\n" + kCp437Line + "\f"},
  };
  for (const Case& c : cases) {
    auto api = std::make_shared<FakeCupsApi>();
    CupsPrinter printer(api, "laser", c.mode);
    printer.SendLine("one");
    printer.Send(kCp437Line);
    printer.Send("\f");
    EXPECT_TRUE(printer.IsOpen());
    printer.EndDocument();
    EXPECT_FALSE(printer.IsOpen());
    // No explicit reopen is needed: the first line after EndDocument creates job 43 by itself.
    printer.SendLine("two");
    printer.EndDocument();

    // The double gathers the bytes of both jobs in one string, so the second document follows
    // directly on the first.
    EXPECT_EQ(api->data, c.bytes + "two\r\n") << c.format;
    const std::string start = std::string(" ") + c.format;
    // The middle write is cut out of c.bytes: "one\r\n" takes the first 5 bytes and "\f" the last
    // one, so size - 6 bytes from offset 5 are the CP437 line as this mode encodes it.
    EXPECT_EQ(api->calls, (Calls{"create laser Headsweep", "start 42" + start, "write one\r\n",
                                 "write " + c.bytes.substr(5, c.bytes.size() - 6), "write \f", "finish",
                                 "create laser Headsweep", "start 43" + start, "write two\r\n", "finish"}))
        << c.format;
  }
}

// In a chunked HTTP body a chunk of length zero marks the end, so an empty Send must open the job
// without passing on a write. The log therefore goes straight from start to finish.
TEST_F(CupsPrinterTest, EmptySendOpensWithoutEndingTheRequestBody) {
  CupsPrinter printer(api_, "");
  printer.Send("");
  EXPECT_TRUE(printer.IsOpen());
  printer.EndDocument();
  EXPECT_EQ(api_->calls, (Calls{"create (default) Headsweep", kText, "finish"}));
}

TEST_F(CupsPrinterTest, CreateFailureMapsSaysWhyAndLaterRetries) {
  struct Case {
    int last_error;
    int expected;
  };
  // A queue that is missing or a service that is unavailable counts as an absent device, and one
  // that is stopped or refuses jobs as a faulty one. Forbidden and internal errors get the general
  // I/O error.
  const Case cases[] = {
      {ipp::kErrorNotFound, err::kDeviceUnavailable},
      {ipp::kErrorServiceUnavailable, err::kDeviceUnavailable},
      {ipp::kErrorNotAcceptingJobs, err::kDeviceFault},
      {ipp::kErrorPrinterIsDeactivated, err::kDeviceFault},
      {ipp::kErrorForbidden, err::kDeviceIoError},
      {ipp::kErrorInternal, err::kDeviceIoError},
  };
  for (const Case& c : cases) {
    auto api = std::make_shared<FakeCupsApi>();
    api->create_error = c.last_error;
    api->reason = "The printer or class does not exist.";
    CupsPrinter printer(api, "office");
    EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), c.expected) << std::hex << c.last_error;
    EXPECT_FALSE(printer.IsOpen());
    EXPECT_EQ(printer.FailureDetail(), "queue office: The printer or class does not exist.");
    // Nothing was started on a job that does not exist.
    EXPECT_EQ(api->calls, Calls{"create office Headsweep"});

    // The same printer object must recover once the queue does. The failed "x" was not kept, so
    // the data holds it once, not twice.
    api->create_error = 0;
    printer.SendLine("x");
    EXPECT_TRUE(printer.IsOpen());
    EXPECT_EQ(api->data, "x\r\n");
    EXPECT_EQ(printer.FailureDetail(), "") << "no old reason is left behind";
  }
}

TEST_F(CupsPrinterTest, TheDetailNamesTheDefaultQueueAsTheServerFoundIt) {
  api_->create_error = ipp::kErrorNotAcceptingJobs;
  api_->reason = "Destination \"office\" is not accepting jobs.";
  // The printer is given no name, so the "office" in the detail can only have come through the
  // API, not from the constructor argument.
  CupsPrinter printer(api_, "");
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), err::kDeviceFault);
  EXPECT_EQ(printer.FailureDetail(), "queue office: Destination \"office\" is not accepting jobs.");
}

TEST_F(CupsPrinterTest, AQueueThatCannotTakeTheFormatGetsNoJobAndTheWindowSaysWhatToDo) {
  struct Case {
    CupsMode mode;
    const char* destination;
    std::vector<std::string> accepts;
    std::string detail;
  };
  const Case cases[] = {
      // A driverless printer: PDF and raster, never raw bytes.
      {CupsMode::kRaw, "ippeve", {"application/pdf", "image/pwg-raster", "text/plain"},
       "queue ippeve: takes no raw data; set HDSWEEP_PRINTER=cups:ippeve"},
      {CupsMode::kRaw, "", {"application/pdf"}, "queue office: takes no raw data; set HDSWEEP_PRINTER=cups"},
      // The same printer on a server without CUPS' text filters.
      {CupsMode::kText, "ippeve", {"application/pdf", "image/pwg-raster"},
       "queue ippeve: cannot print text; install cups-filters where CUPS runs"},
  };
  // The refusal comes before any job is created, so there is nothing to cancel. The hint for raw
  // data repeats the destination after "cups:", and drops the colon too when the default queue is
  // used.
  for (const Case& c : cases) {
    auto api = std::make_shared<FakeCupsApi>();
    api->accepts = c.accepts;
    CupsPrinter printer(api, c.destination, c.mode);
    EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), err::kDeviceIoError) << c.detail;
    EXPECT_EQ(printer.FailureDetail(), c.detail);
    EXPECT_FALSE(printer.IsOpen());
    EXPECT_EQ(api->calls.size(), 1u) << "only the question, no job: " << api->calls.back();
  }
  // The format the queue does list goes through.
  api_->accepts = {"application/vnd.cups-raw"};
  CupsPrinter raw(api_, "dotmatrix", CupsMode::kRaw);
  raw.SendLine("x");
  raw.EndDocument();
  EXPECT_EQ(api_->data, "x\r\n");
}

TEST_F(CupsPrinterTest, AJobTheServerHoldsOrRefusesAtSubmissionIsAFailureAndIsCancelled) {
  api_->finish_status = ipp::kErrorNotPossible;
  api_->reason = "job 42 held by the server (job-hold-until-specified)";
  CupsPrinter printer(api_, "laser");
  printer.SendLine("held");
  EXPECT_EQ(ErrorOf([&] { printer.EndDocument(); }), err::kDeviceIoError);
  EXPECT_EQ(printer.FailureDetail(), "queue laser: job 42 held by the server (job-hold-until-specified)");
  // The printer is still alive here and Abandon was not called, so the cancel must come from the
  // failing EndDocument itself.
  EXPECT_EQ(api_->calls.back(), "cancel 42") << "no held job is left to block the queue";
}

TEST_F(CupsPrinterTest, StartFailureCancelsTheEmptyJob) {
  api_->start_status = ipp::kHttpError;
  CupsPrinter printer(api_, "laser");
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), err::kDeviceFault);
  EXPECT_FALSE(printer.IsOpen());
  // Job 42 already exists when its document fails to start, so it has to be cancelled or it would
  // stay behind empty.
  EXPECT_EQ(api_->calls, (Calls{"create laser Headsweep", kText, "cancel 42"}));
  EXPECT_EQ(printer.FailureDetail(), "queue laser: the server's reason");
}

// The printer keeps what the document has sent successfully so far, because a cancelled job cannot
// be continued. Each retry creates a new job and replays the kept text before the new line: job 42
// fails, then 43, and 44 succeeds.
TEST_F(CupsPrinterTest, RetryAfterAFailedWriteResendsTheWholeJobInANewOne) {
  CupsPrinter printer(api_, "laser");
  printer.SendLine("heading");
  api_->write_status = ipp::kHttpError;
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("text"); }), err::kDeviceIoError);
  EXPECT_TRUE(printer.IsOpen()) << "the document is under way until it ends or is cancelled";
  EXPECT_EQ(api_->TakeCalls(), (Calls{"create laser Headsweep", kText, "write heading\r\n", "write text\r\n",
                                      "cancel 42"}));

  // Retry while the queue still fails: nothing new is kept from the failed attempt.
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("text"); }), err::kDeviceIoError);
  // Drops the log of job 43, so that the last comparison begins with job 44.
  api_->TakeCalls();

  api_->write_status = ipp::kHttpContinue;
  printer.SendLine("text");
  printer.Send("\f");
  printer.EndDocument();
  // "text" appears once although it was tried three times: a failed line is not added to the kept
  // text, so the caller must send it again.
  EXPECT_EQ(api_->calls, (Calls{"create laser Headsweep", "start 44 " + std::string(kFormatText),
                                "write heading\r\n", "write text\r\n", "write \f", "finish"}));
}

TEST_F(CupsPrinterTest, RetryAfterAFailedFinishResendsTheWholeJob) {
  CupsPrinter printer(api_, "laser");
  printer.SendLine("all of it");
  api_->finish_status = ipp::kErrorInternal;
  EXPECT_EQ(ErrorOf([&] { printer.EndDocument(); }), err::kDeviceIoError);
  EXPECT_TRUE(printer.IsOpen());
  EXPECT_EQ(api_->TakeCalls(), (Calls{"create laser Headsweep", kText, "write all of it\r\n", "finish", "cancel 42"}));

  api_->finish_status = ipp::kOk;
  // No line is sent again here. EndDocument alone creates job 43, replays the kept text and
  // finishes it.
  printer.EndDocument();  // Retry
  EXPECT_FALSE(printer.IsOpen());
  EXPECT_EQ(api_->calls, (Calls{"create laser Headsweep", "start 43 " + std::string(kFormatText),
                                "write all of it\r\n", "finish"}));
}

TEST_F(CupsPrinterTest, CancelAfterAFailureEndsTheJobAndTheNextPrintStartsClean) {
  CupsPrinter printer(api_, "laser");
  printer.SendLine("first print");
  api_->write_status = ipp::kHttpError;
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("lost"); }), err::kDeviceIoError);
  // The failed write left the document open with "first print" still kept. Abandon must discard
  // that text, or it would be replayed at the head of job 43.
  printer.Abandon();  // Cancel
  EXPECT_FALSE(printer.IsOpen());
  api_->TakeCalls();

  api_->write_status = ipp::kHttpContinue;
  printer.SendLine("second print");
  printer.EndDocument();
  EXPECT_EQ(api_->calls, (Calls{"create laser Headsweep", "start 43 " + std::string(kFormatText),
                                "write second print\r\n", "finish"}));
}

TEST_F(CupsPrinterTest, FinishStatusDecidesSuccess) {
  struct Case {
    int status;
    int expected;  // 0: success
  };
  // Statuses below kRedirectionOtherSite count as success, even when not zero. The cases on either
  // side of that limit pin the boundary.
  const Case cases[] = {
      {ipp::kOk, 0},
      {0x0001, 0},  // successful-ok-ignored-or-substituted-attributes
      {ipp::kRedirectionOtherSite - 1, 0},
      {ipp::kRedirectionOtherSite, err::kDeviceIoError},
      {ipp::kErrorNotAcceptingJobs, err::kDeviceFault},
      {ipp::kErrorNotFound, err::kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    auto api = std::make_shared<FakeCupsApi>();
    api->finish_status = c.status;
    CupsPrinter printer(api, "laser");
    printer.SendLine("x");
    EXPECT_EQ(ErrorOf([&] { printer.EndDocument(); }), c.expected) << std::hex << c.status;
    // A failed finish leaves the document open so that it can be retried; only success closes it.
    EXPECT_EQ(printer.IsOpen(), c.expected != 0) << std::hex << c.status;
  }
}

TEST_F(CupsPrinterTest, KeepWaitingAbandonsEachWaitOnASilentServer) {
  for (const char* where : {"create", "write", "finish"}) {
    auto api = std::make_shared<FakeCupsApi>();
    api->hang_in = where;
    CupsPrinter printer(api, "office");
    int asked = 0;
    // The callback agrees three times and refuses on the fourth. The count of exactly 4 also shows
    // that it is not asked again once it has refused, not even for the cancel that follows.
    printer.SetKeepWaiting([&] { return ++asked < 4; });
    // Both calls share one lambda so that a hang at any of the three stages is caught in the same
    // place.
    int error = ErrorOf([&] {
      printer.SendLine("x");
      printer.EndDocument();
    });
    EXPECT_EQ(error, err::kDeviceTimeout) << where;
    EXPECT_EQ(asked, 4) << where;
    EXPECT_EQ(printer.FailureDetail(), "queue office: stopped waiting for the print server") << where;
    // A job the server may hold is cancelled.
    EXPECT_EQ(api->calls.back(), std::string(where) == "create" ? "create office Headsweep" : "cancel 42") << where;
  }
}

// The inner block makes the destructor run before the final check: "cancel 43" comes from
// destroying a printer whose document is still open.
TEST_F(CupsPrinterTest, AbandonCancelsTheOpenJobOnly) {
  {
    CupsPrinter printer(api_, "laser");
    printer.Abandon();  // nothing open: no traffic
    EXPECT_TRUE(api_->calls.empty());
    printer.SendLine("half a report");
    printer.Abandon();
    EXPECT_FALSE(printer.IsOpen());
    // After Abandon there is no document to end, so this adds nothing to the log between "cancel
    // 42" and the next create.
    printer.EndDocument();
    printer.SendLine("left open at exit");
  }
  EXPECT_EQ(api_->calls, (Calls{"create laser Headsweep", kText, "write half a report\r\n", "cancel 42",
                                "create laser Headsweep", "start 43 " + std::string(kFormatText),
                                "write left open at exit\r\n", "cancel 43"}));
}
}  // namespace
}  // namespace hs::printer_test
