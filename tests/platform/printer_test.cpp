/*
 * Tests the printer channels that MakePrinter hands out, a path written as a device or file and a
 * CUPS queue, along with the error mappings beneath them and the recording FakePrinter. The
 * channel tests follow one life: the first Send or SendLine opens, later ones go into the same
 * open channel, and EndDocument or Abandon closes it until another line reopens it. CUPS traffic
 * is first checked through FakeCupsApi, whose log fixes the order of calls, then in builds with
 * HDSWEEP_HAVE_CUPS against a cupsd run from a temporary folder. Those last tests change
 * process-wide state, the CUPS server name and environment variables, so whatever sets it must
 * also put it back.
 */
#include "platform/printers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/error_of.h"
#include "support/temp_dir.h"
#include "testing/fake_printer.h"

#ifdef HDSWEEP_HAVE_CUPS
#include <cups/cups.h>
#endif

// POSIX leaves this declaration to the program, and it stands outside the namespace so that it
// names the C library's variable. Passing it to posix_spawn gives the child the variables as they
// are at that moment, including a CUPS_SERVER set by ScopedEnv.
extern char** environ;

namespace hs {
namespace {

namespace fs = std::filesystem;

// CP437 box drawing, shading, a form feed and a NUL: none of it may be translated on the way.
const std::string kCp437Line = std::string("\xC9\xCD\xBB \xB0\xB1\xB2\xDB \x0C") + '\0' + "end";

void AppendFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream is destroyed at the semicolon, which flushes and closes the file, so the
  // bytes are there for whoever opens it next. A missing file is created.
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

using support::ErrorOf;
using support::ReadFile;

// Under TMPDIR when it is set, as these tests have always made their folders.
class TempDir : public support::TempDir {
 public:
  TempDir() : support::TempDir("hs-printer.", fs::temp_directory_path()) {}
};

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // getenv points into the environment itself, which the setenv below may change, so the old
    // value is copied before anything is set.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Scopes on the same variable must end in the reverse order of their start, or an inner value
  // would be put back last.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty means the variable was not set at all, which the destructor must tell apart from one set
  // to an empty string: the first is unset again, the second restored.
  std::optional<std::string> old_;
};

// ---- Error mapping ----

TEST(PrinterErrors, ErrnoMapsToPrinterErrors) {
  struct Case {
    int errno_value;
    int expected;
  };
  // Several causes share one printer error: EAGAIN, a device that stays busy, counts as a timeout
  // just like ETIMEDOUT, and a missing node (ENOENT) as unavailable just like a missing driver
  // (ENXIO, ENODEV). The last four rows show causes that have no closer match and end as a general
  // I/O error.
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
  // The mapping is for calls that have already failed, so even kOk must yield an error; otherwise
  // a failure that left no status would pass for a success.
  const Case cases[] = {
      {ipp::kErrorNotFound, err::kDeviceUnavailable},
      {ipp::kErrorServiceUnavailable, err::kDeviceUnavailable},
      {ipp::kErrorNotAcceptingJobs, err::kDeviceFault},
      {ipp::kErrorPrinterIsDeactivated, err::kDeviceFault},
      {ipp::kErrorForbidden, err::kDeviceIoError},
      {ipp::kErrorInternal, err::kDeviceIoError},
      {ipp::kOk, err::kDeviceIoError},  // a failure that left no reason
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrinterErrorFromIpp(c.status), c.expected) << std::hex << "status 0x" << c.status;
  }
}

// ---- Device and file channel ----

class FilePrinterTest : public ::testing::Test {
 protected:
  // Must stay declared before out_, whose initialiser uses it: members are built in the order of
  // declaration.
  TempDir dir_;
  fs::path out_ = dir_ / "lpt1.txt";
};

TEST_F(FilePrinterTest, OpensAtFirstLineAndAppendsEachDocument) {
  AppendFile(out_, "before\n");
  auto printer = MakePrinter(out_.c_str());
  EXPECT_FALSE(printer->IsOpen());

  printer->SendLine("first");
  EXPECT_TRUE(printer->IsOpen());
  printer->Send(kCp437Line);
  printer->SendLine("");
  printer->EndDocument();
  EXPECT_FALSE(printer->IsOpen());

  AppendFile(out_, "[other]");  // someone else writes between documents
  printer->SendLine("second");
  printer->EndDocument();
  printer->EndDocument();  // a second end is harmless

  // SendLine adds CR LF and Send adds nothing, so the empty SendLine is what ends the CP437 line.
  // "[other]" sits between the two documents because the second open appends after whatever is in
  // the file by then.
  EXPECT_EQ(ReadFile(out_), "before\nfirst\r\n" + kCp437Line + "\r\n[other]second\r\n");
}

TEST_F(FilePrinterTest, NothingIsCreatedUntilTheFirstLine) {
  auto printer = MakePrinter(out_.c_str());
  printer->EndDocument();
  EXPECT_FALSE(fs::exists(out_));
  // Sending no bytes still counts as printing: the channel opens and the file appears with length
  // zero, whereas the EndDocument above, with nothing open, left no trace.
  printer->Send("");
  EXPECT_TRUE(printer->IsOpen());
  EXPECT_TRUE(fs::exists(out_));
  printer->EndDocument();
  EXPECT_EQ(ReadFile(out_), "");
}

TEST_F(FilePrinterTest, CancelledPrintLeavesTheChannelOpenForTheNext) {
  auto printer = MakePrinter(out_.c_str());
  printer->SendLine("page one, then the user cancels");
  ASSERT_TRUE(printer->IsOpen());
  // The caller just stops; the next print carries on in the same channel.
  printer->SendLine("next print");
  printer->EndDocument();
  EXPECT_EQ(ReadFile(out_), "page one, then the user cancels\r\nnext print\r\n");
}

TEST_F(FilePrinterTest, AbandonClosesAndALaterLineReopens) {
  auto printer = MakePrinter(out_.c_str());
  printer->SendLine("a");
  // A file cannot take back what was written, so Abandon here closes the channel but "a" stays,
  // and "b" is appended after it.
  printer->Abandon();
  EXPECT_FALSE(printer->IsOpen());
  printer->SendLine("b");
  printer->EndDocument();
  EXPECT_EQ(ReadFile(out_), "a\r\nb\r\n");
}

TEST_F(FilePrinterTest, OpenFailuresMapAndLeaveTheChannelClosed) {
  struct Case {
    std::string path;
    int expected;
  };
  const Case cases[] = {
      {dir_ / "no-such-dir/out", err::kDeviceUnavailable},
      {dir_.path(), err::kDeviceIoError},  // a directory: EISDIR
      // A missing port must not be created as a plain file.
      {"/dev/hs-no-such-port", err::kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    auto printer = MakePrinter(c.path.c_str());
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), c.expected) << c.path;
    EXPECT_FALSE(printer->IsOpen()) << c.path;
  }
  // With enough rights an open that creates files would succeed here and swallow the print in a
  // plain file, so the error alone is not enough to check.
  EXPECT_FALSE(fs::exists("/dev/hs-no-such-port"));
  // Clears up after a failed check, as a stray file would make the port look present to later
  // runs.
  if (fs::exists("/dev/hs-no-such-port")) fs::remove("/dev/hs-no-such-port");
}

TEST(DevicePrinter, WriteErrorOnACharacterDeviceMapsAndKeepsTheChannel) {
  // /dev/full answers every write with ENOSPC, as the lp driver does for paper out, and rejects
  // the lp ioctl with ENOTTY, which must not stop the open.
  DevicePrinter printer("/dev/full", false);
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("line"); }), err::kOutOfPaper);
  EXPECT_TRUE(printer.IsOpen());  // the user may load paper and retry
  // The same error again shows that the second call reached the device through the channel that
  // was kept, and that one failed write does not block the next.
  EXPECT_EQ(ErrorOf([&] { printer.Send("again"); }), err::kOutOfPaper);
  printer.EndDocument();
  EXPECT_FALSE(printer.IsOpen());
}

// ---- CUPS back end against a double ----

class FakeCupsApi : public CupsApi {
 public:
  // One entry for each call in order, with the job number or byte count. LastError is left out, so
  // tests do not depend on how often it is asked.
  std::vector<std::string> calls;
  bool has_default = false;
  // Raised before use, so the first job is 42 and the second 43. A failed CreateJob does not use
  // up a number.
  int next_job = 41;
  int create_error = 0;  // nonzero: CreateJob fails and LastError reports this
  // Starting and writing answer with an HTTP status, where kHttpContinue means go on, while
  // finish_status is an IPP status. The two kinds of number must not be mixed.
  int start_status = ipp::kHttpContinue;
  int write_status = ipp::kHttpContinue;
  int write_error = ipp::kErrorInternal;
  int finish_status = ipp::kOk;
  // Accepted bytes of the jobs run together; the call log is what shows where one job ends and the
  // next begins.
  std::string data;

  bool HasDefaultDestination() override {
    calls.push_back("default?");
    return has_default;
  }
  int CreateJob(const char* destination, const char* title) override {
    calls.push_back(std::string("create ") + (destination ? destination : "(default)") + " " + title);
    // A job number of 0 means failure, as with cupsCreateJob, and the reason has to be fetched
    // through LastError.
    if (create_error != 0) {
      last_error_ = create_error;
      return 0;
    }
    last_error_ = ipp::kOk;
    return ++next_job;
  }
  int StartDocument(int job, const char*) override {
    calls.push_back("start " + std::to_string(job));
    // A failed start is reported as a queue that takes no jobs, whatever start_status is, which is
    // why the start failure test expects kDeviceFault.
    if (start_status != ipp::kHttpContinue) last_error_ = ipp::kErrorNotAcceptingJobs;
    return start_status;
  }
  int WriteRequestData(const char* bytes, std::size_t size) override {
    calls.push_back("write " + std::to_string(size));
    // A refused write is logged but adds nothing to data, so a test can tell bytes that were
    // offered from bytes that were taken.
    if (write_status != ipp::kHttpContinue) {
      last_error_ = write_error;
      return write_status;
    }
    data.append(bytes, size);
    return write_status;
  }
  // The status is only returned and last_error_ stays as it was. A printer that looked at
  // LastError after a failed finish would see kOk from CreateJob and report kDeviceIoError even
  // for kErrorNotFound.
  int FinishDocument() override {
    calls.push_back("finish");
    return finish_status;
  }
  void CancelJob(int job) override { calls.push_back("cancel " + std::to_string(job)); }
  int LastError() override { return last_error_; }

 private:
  int last_error_ = ipp::kOk;
};

using Calls = std::vector<std::string>;

TEST(CupsPrinter, StreamsOneJobPerDocument) {
  auto api = std::make_shared<FakeCupsApi>();
  CupsPrinter printer(api, "laser");
  printer.SendLine("one");
  printer.Send(kCp437Line);
  EXPECT_TRUE(printer.IsOpen());
  printer.EndDocument();
  EXPECT_FALSE(printer.IsOpen());
  printer.SendLine("two");
  printer.EndDocument();

  // Text and line end go out as one write: "one" plus CR LF makes 5. The CP437 line is 14 bytes
  // with a NUL after the tenth, so a length that stopped at the NUL would show as "write 10" and
  // lose "end".
  EXPECT_EQ(api->data, "one\r\n" + kCp437Line + "two\r\n");
  EXPECT_EQ(api->calls, (Calls{"create laser Headsweep", "start 42", "write 5",
                               "write " + std::to_string(kCp437Line.size()), "finish",
                               "create laser Headsweep", "start 43", "write 5", "finish"}));
}

// The job data travels as an HTTP request body, and in a chunked body a chunk of length zero marks
// the end. An empty Send must therefore create and start the job but pass no write on.
TEST(CupsPrinter, EmptySendOpensWithoutEndingTheRequestBody) {
  auto api = std::make_shared<FakeCupsApi>();
  CupsPrinter printer(api, "");
  printer.Send("");
  EXPECT_TRUE(printer.IsOpen());
  printer.EndDocument();
  // The empty queue name reaches CreateJob as a null destination, which the double logs as
  // "(default)".
  EXPECT_EQ(api->calls, (Calls{"create (default) Headsweep", "start 42", "finish"}));
}

TEST(CupsPrinter, CancelledPrintContinuesInTheSameJob) {
  auto api = std::make_shared<FakeCupsApi>();
  CupsPrinter printer(api, "laser");
  printer.SendLine("a");
  printer.SendLine("b");
  printer.EndDocument();
  // Each line is one character plus CR LF, hence 3 bytes. One create and one finish around both
  // writes show that no new job was begun between them.
  EXPECT_EQ(api->calls, (Calls{"create laser Headsweep", "start 42", "write 3", "write 3", "finish"}));
}

TEST(CupsPrinter, CreateFailureMapsLastErrorAndLaterRetries) {
  struct Case {
    int last_error;
    int expected;
  };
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
    CupsPrinter printer(api, "laser");
    EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), c.expected) << std::hex << c.last_error;
    EXPECT_FALSE(printer.IsOpen());
    // Nothing was started on a job that does not exist.
    EXPECT_EQ(api->calls, Calls{"create laser Headsweep"});

    // The same printer object must recover by itself: a failed create is not remembered, and the
    // next line tries the whole opening again.
    api->create_error = 0;
    printer.SendLine("x");
    EXPECT_TRUE(printer.IsOpen());
    EXPECT_EQ(api->data, "x\r\n");
  }
}

// Once CreateJob has returned 42 the scheduler holds a job, so a failed start has to cancel it by
// that number or an empty job would be left in the queue.
TEST(CupsPrinter, StartFailureCancelsTheEmptyJob) {
  auto api = std::make_shared<FakeCupsApi>();
  api->start_status = ipp::kHttpError;
  CupsPrinter printer(api, "laser");
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("x"); }), err::kDeviceFault);
  EXPECT_FALSE(printer.IsOpen());
  EXPECT_EQ(api->calls, (Calls{"create laser Headsweep", "start 42", "cancel 42"}));
}

TEST(CupsPrinter, WriteFailureCancelsTheJobAndTheNextLineStartsAnother) {
  auto api = std::make_shared<FakeCupsApi>();
  CupsPrinter printer(api, "laser");
  printer.SendLine("ok");
  api->write_status = ipp::kHttpError;
  // The line that failed is not kept for resending. The log below has "write 6" for "lost" in job
  // 42, then only "write 7" for "retry" in job 43; repeating the lost line is up to the caller.
  EXPECT_EQ(ErrorOf([&] { printer.SendLine("lost"); }), err::kDeviceIoError);
  EXPECT_FALSE(printer.IsOpen());

  api->write_status = ipp::kHttpContinue;
  printer.SendLine("retry");
  printer.EndDocument();
  EXPECT_EQ(api->calls, (Calls{"create laser Headsweep", "start 42", "write 4", "write 6",
                               "cancel 42", "create laser Headsweep", "start 43", "write 7",
                               "finish"}));
}

TEST(CupsPrinter, FinishStatusDecidesSuccess) {
  struct Case {
    int status;
    int expected;  // 0: success
  };
  // Success is any status below kRedirectionOtherSite, so the rows on both sides of that limit pin
  // it down. Statuses from there on go through the same mapping as other IPP errors.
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
    // A failed finish still closes the channel, so the next line starts a new job and does not
    // write into one whose fate is unknown.
    EXPECT_FALSE(printer.IsOpen());
  }
}

TEST(CupsPrinter, AbandonCancelsTheOpenJobOnly) {
  auto api = std::make_shared<FakeCupsApi>();
  {
    CupsPrinter printer(api, "laser");
    printer.Abandon();  // nothing open: no traffic
    EXPECT_TRUE(api->calls.empty());
    printer.SendLine("half a report");
    printer.Abandon();
    EXPECT_FALSE(printer.IsOpen());
    // The job is already cancelled, so this must not send a "finish"; the log goes straight from
    // "cancel 42" to the next create.
    printer.EndDocument();
    printer.SendLine("left open at exit");
  }
  // The inner block has ended, so the printer's destructor has run: it cancels job 43, which was
  // still open, and does not print half a document. The counts include CR LF, 13 + 2 = 15 and 17 +
  // 2 = 19.
  EXPECT_EQ(api->calls, (Calls{"create laser Headsweep", "start 42", "write 15", "cancel 42",
                               "create laser Headsweep", "start 43", "write 19", "cancel 43"}));
}

// ---- Choosing the back end ----

TEST(MakePrinter, SettingChoosesTheDestination) {
  struct Case {
    const char* setting;
    const char* created;
  };
  // The word "cups" matches in either case, while the queue name after the colon keeps its own.
  // With no name the default destination is left to CUPS, and since the first call logged is the
  // create, it is not asked for beforehand.
  const Case cases[] = {
      {"cups", "create (default) Headsweep"},
      {"CUPS", "create (default) Headsweep"},
      {"cups:", "create (default) Headsweep"},
      {"cups:Office_Laser", "create Office_Laser Headsweep"},
      {"Cups:lp2", "create lp2 Headsweep"},
  };
  for (const Case& c : cases) {
    auto api = std::make_shared<FakeCupsApi>();
    auto printer = MakePrinter(c.setting, api);
    EXPECT_TRUE(api->calls.empty()) << c.setting;  // no scheduler traffic before printing
    printer->SendLine("x");
    // Stops the test when nothing was logged, because front() on an empty vector is undefined.
    ASSERT_FALSE(api->calls.empty()) << c.setting;
    EXPECT_EQ(api->calls.front(), c.created) << c.setting;
  }
}

TEST(MakePrinter, PathLikeSettingsAreFiles) {
  TempDir dir;
  auto api = std::make_shared<FakeCupsApi>();
  fs::path cupsish = dir / "cupsfile";  // starts with "cups" but is a path
  // The double is handed over although a file is expected, so that a wrong choice would show up in
  // its log.
  auto printer = MakePrinter(cupsish.c_str(), api);
  printer->SendLine("to file");
  printer->EndDocument();
  EXPECT_TRUE(api->calls.empty());
  EXPECT_EQ(ReadFile(cupsish), "to file\r\n");
}

TEST(MakePrinter, UnsetPrefersTheCupsDefaultDecidedAtEachOpen) {
  // With a port present the first SendLine would print on it and not fail as the test expects.
  if (fs::exists("/dev/lp0")) GTEST_SKIP() << "this machine has a parallel port";
  // The cast gives both list entries the type const char*; a bare nullptr beside "" would leave
  // the loop no common type to deduce.
  for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
    auto api = std::make_shared<FakeCupsApi>();
    auto printer = MakePrinter(setting, api);
    EXPECT_TRUE(api->calls.empty());

    // No default destination: the first port, which is missing here, and must not be created.
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceUnavailable);
    EXPECT_FALSE(fs::exists("/dev/lp0"));
    EXPECT_FALSE(printer->IsOpen());

    // A scheduler with a default that appears later is used by the next print.
    api->has_default = true;
    printer->SendLine("y");
    EXPECT_TRUE(printer->IsOpen());
    printer->SendLine("z");  // an open channel is not looked up again
    printer->Abandon();
    // The first "default?" is the failed open, which never reached CreateJob, so the job is still
    // 42. The second comes from "y"; "z" adds only a write, since the choice is made when the
    // channel opens.
    EXPECT_EQ(api->calls, (Calls{"default?", "default?", "create (default) Headsweep", "start 42",
                                 "write 3", "write 3", "cancel 42"}));
  }
}

// ---- The recording double ----

TEST(FakePrinter, RecordsBytesAndChannelEvents) {
  FakePrinter p;
  p.EndDocument();
  // Ending with nothing open is not counted, so closes counts real ends of documents.
  EXPECT_EQ(p.closes, 0);
  p.SendLine("a");
  p.Send("b");
  EXPECT_TRUE(p.IsOpen());
  p.EndDocument();
  p.SendLine("c");
  p.Abandon();
  // The recorded output keeps "c" although its document was abandoned. A test that cares must look
  // at abandons, which is counted apart from closes.
  EXPECT_EQ(p.output, "a\r\nbc\r\n");
  EXPECT_EQ(p.opens, 2);
  EXPECT_EQ(p.closes, 1);
  EXPECT_EQ(p.abandons, 1);
  EXPECT_FALSE(p.IsOpen());
}

TEST(FakePrinter, FailNextFailsThatManyCallsWithoutEffect) {
  FakePrinter p;
  // The count covers calls of whatever kind: SendLine and then Send use up the two failures, and
  // the third call goes through.
  p.FailNext(err::kOutOfPaper, 2);
  EXPECT_EQ(ErrorOf([&] { p.SendLine("a"); }), err::kOutOfPaper);
  EXPECT_FALSE(p.IsOpen());  // a failed open leaves the channel closed
  EXPECT_EQ(ErrorOf([&] { p.Send("b"); }), err::kOutOfPaper);
  p.SendLine("c");
  EXPECT_EQ(p.output, "c\r\n");
  EXPECT_EQ(p.opens, 1);

  // Without a count one call fails. Here it is the EndDocument, which still counts as a close.
  p.FailNext(err::kDeviceTimeout);
  EXPECT_EQ(ErrorOf([&] { p.EndDocument(); }), err::kDeviceTimeout);
  EXPECT_FALSE(p.IsOpen());  // a failed close still closes
  EXPECT_EQ(p.closes, 1);
  p.SendLine("d");
  EXPECT_EQ(p.output, "c\r\nd\r\n");
}

// ---- A real scheduler ----

#ifdef HDSWEEP_HAVE_CUPS

TEST(LibCups, NoSchedulerIsDeviceUnavailable) {
  TempDir dir;
  std::string socket = dir / "none.sock";
  // libcups lets these variables choose the default destination, so a value from the user's own
  // shell could change what "cups" means here.
  ScopedEnv lpdest("LPDEST", nullptr);
  ScopedEnv printer_env("PRINTER", nullptr);
  // A name that begins with a slash is taken as a domain socket. Nothing listens in the new
  // folder, so a scheduler running on this machine is not reached.
  cupsSetServer(socket.c_str());
  for (const char* setting : {"cups", "cups:nowhere"}) {
    auto printer = MakePrinter(setting);
    EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceUnavailable) << setting;
  }
  cupsSetServer(nullptr);
}

// Asks `done` before looking at the clock, so a condition that already holds succeeds whatever the
// limit. `done` is called about every 20 ms and its own running time is not cut short, so it must
// neither block nor mind being repeated.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs a program with stdout and stderr going to `log`; returns its exit status.
int Run(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  // The pointers lead into the caller's strings, which outlive the spawn. posix_spawn takes char*
  // without const, hence the cast.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the action that opens the log as descriptor 1, since actions run in the order they
  // were added and this one copies 1 to 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be a full path. It returns its
  // error number and does not rely on errno.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal has no exit status and gives -1, the same as one that could not
  // be started; callers compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scheduler of our own in a temporary folder, with one queue writing to a file.
class PrivateCupsd {
 public:
  static constexpr const char* kQueue = "hstest";

  // Empty on success, else why it could not start.
  std::string Start() {
    fs::path d = dir_.path();
    for (const char* sub : {"etc", "spool", "tmp", "cache", "state", "log"}) fs::create_directory(d / sub);
    // The filters run as lp and must reach the pass-through filter.
    chmod(d.c_str(), 0755);
    chmod((d / "tmp").c_str(), 01777);
    // This path has to fit into sun_path of sockaddr_un, 108 bytes on Linux with the closing NUL,
    // so a very long TMPDIR will not do.
    socket_ = (d / "cups.sock").string();
    out_ = d / "out";
    log_ = d / "log" / "run_log";

    // The stream closes at the end of the statement, so the file is complete before cupsd reads
    // it. FileDevice Yes is needed because the queue below prints to a file: device, which cupsd
    // otherwise refuses.
    std::ofstream(d / "etc" / "cups-files.conf")
        << "ServerRoot " << (d / "etc").string() << "\nRequestRoot " << (d / "spool").string()
        << "\nTempDir " << (d / "tmp").string() << "\nCacheDir " << (d / "cache").string()
        << "\nStateDir " << (d / "state").string() << "\nAccessLog " << (d / "log" / "access_log").string()
        << "\nErrorLog " << (d / "log" / "error_log").string() << "\nPageLog "
        << (d / "log" / "page_log").string() << "\nSystemGroup root\nFileDevice Yes\n";
    std::ofstream(d / "etc" / "cupsd.conf")
        << "LogLevel info\nListen " << socket_ << "\nBrowsing No\nWebInterface No\n"
        << "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
        << "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
        << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    fs::path filter = d / "passthru";
    // CUPS passes a filter the name of the file to print as sixth argument, or none when the data
    // comes on standard input, so the script handles both.
    std::ofstream(filter) << "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n";
    chmod(filter.c_str(), 0755);
    fs::path ppd = d / "passthru.ppd";
    // The two cupsFilter lines are what the byte comparisons rest on: they send raw and plain text
    // jobs through the script above, so that no other filter reformats them.
    std::ofstream(ppd) << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                       << "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                       << "*PCFileName: \"HSTEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
                       << "*ModelName: \"Pass Through\"\n*ShortNickName: \"Pass Through\"\n"
                       << "*NickName: \"Pass Through\"\n*PSVersion: \"(3010.000) 0\"\n"
                       << "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
                       << "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
                       << "*TTRasterizer: Type42\n"
                       << "*cupsFilter: \"application/vnd.cups-raw 0 " << filter.string() << "\"\n"
                       << "*cupsFilter: \"text/plain 0 " << filter.string() << "\"\n"
                       << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Letter\n*PageSize Letter: \"\"\n"
                       << "*CloseUI: *PageSize\n*DefaultImageableArea: Letter\n"
                       << "*ImageableArea Letter: \"0 0 612 792\"\n*DefaultPaperDimension: Letter\n"
                       << "*PaperDimension Letter: \"612 792\"\n";

    std::string conf = (d / "etc" / "cupsd.conf").string();
    std::string files = (d / "etc" / "cups-files.conf").string();
    // With -t cupsd only checks the files and exits, so a mistake in them is reported at once with
    // its message and not as a scheduler that failed to come up.
    if (Run({"/usr/sbin/cupsd", "-t", "-c", conf, "-s", files}, log_) != 0) {
      return "cupsd rejects the configuration: " + ReadFile(log_);
    }
    // With -f cupsd stays in the foreground, so pid_ remains the scheduler's own process, which
    // Exited and the destructor need to wait for it and signal it.
    std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      // The value is not specified after a failed spawn, and the destructor must not signal a
      // process that is not ours.
      pid_ = 0;
      return std::string("cannot run cupsd: ") + strerror(rc);
    }
    // An early exit ends the wait as well, so that a dead scheduler does not cost the full 20
    // seconds. Exited is then asked again to tell that case from a scheduler that accepts
    // connections.
    if (!WaitUntil([&] { return Exited() || Accepts(); }, std::chrono::seconds(20)) || Exited()) {
      return "cupsd did not come up: " + ReadFile(log_) + ReadFile(d / "log" / "error_log");
    }

    env_.emplace("CUPS_SERVER", socket_.c_str());  // for lpadmin and friends
    cupsSetServer(socket_.c_str());                // for this process, whatever it cached before
    // lpadmin reads -E after -p as "enable the queue and accept jobs"; placed before -p it would
    // ask for encryption instead.
    if (Admin({"/usr/sbin/lpadmin", "-p", kQueue, "-v", "file://" + out_.string(), "-P", ppd.string(),
               "-E"}) != 0) {
      return "lpadmin failed: " + ReadFile(log_);
    }
    return {};
  }

  ~PrivateCupsd() {
    // A pid_ of 0 means not started or already reaped, and kill with 0 would signal the test's own
    // process group.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Success here means waitpid has already reaped the child. Otherwise SIGKILL follows, and
      // the blocking wait makes sure cupsd is gone before the members, and with them its folder,
      // are destroyed.
      if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    cupsSetServer(nullptr);
  }

  int Admin(const std::vector<std::string>& args) { return Run(args, log_); }

  // Waits for the queue to go quiet; returns the state of its newest job (0 when none).
  int WaitForLastJob() {
    int state = 0;
    bool quiet = WaitUntil(
        [&] {
          cups_job_t* jobs = nullptr;
          int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
          int newest = 0;
          // Reset on each round, since the lambda runs many times and the value of an earlier
          // round must not survive.
          state = 0;
          bool active = false;
          for (int i = 0; i < n; ++i) {
            // The IPP states below stopped (6) are pending 3, held 4 and processing 5. Canceled 7,
            // aborted 8 and completed 9 are final and do not keep the wait going.
            if (jobs[i].state < IPP_JSTATE_STOPPED) active = true;
            // Job numbers grow, so the highest one marks the newest job and the order of the list
            // does not matter.
            if (jobs[i].id > newest) {
              newest = jobs[i].id;
              state = jobs[i].state;
            }
          }
          cupsFreeJobs(n, jobs);
          return !active;
        },
        std::chrono::seconds(30));
    // No job state is -1, so a queue that is still busy after 30 seconds fails the caller's
    // comparison.
    return quiet ? state : -1;
  }

  const fs::path& out() const { return out_; }

 private:
  bool Exited() {
    int status = 0;
    // Asking also reaps the child, after which its number may be given to another process. Setting
    // pid_ to 0 records that, keeps later answers true and stops the destructor from signalling
    // it.
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) pid_ = 0;
    return pid_ == 0;
  }

  bool Accepts() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_.c_str());
    // The socket file may exist before cupsd listens on it, so only a connection that succeeds
    // counts as ready.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  // Declared first and so destroyed last, after env_ has restored CUPS_SERVER.
  TempDir dir_;
  pid_t pid_ = 0;
  std::string socket_;
  fs::path out_;
  fs::path log_;
  std::optional<ScopedEnv> env_;
};

class RealCupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test body from running, so the tests may use
    // cupsd_ without checking it.
    if (geteuid() != 0) GTEST_SKIP() << "a private scheduler needs root";
    if (access("/usr/sbin/cupsd", X_OK) != 0) GTEST_SKIP() << "cupsd is not installed";
    // Built here and not with the fixture, so a skipped test makes no folder and starts nothing.
    cupsd_.emplace();
    std::string why = cupsd_->Start();
    ASSERT_EQ(why, "");
  }

  std::optional<PrivateCupsd> cupsd_;
  std::string queue_ = std::string("cups:") + PrivateCupsd::kQueue;
};

TEST_F(RealCupsTest, JobBytesArriveUnchanged) {
  auto printer = MakePrinter(queue_.c_str());
  printer->SendLine("Headsweep report");
  printer->SendLine(kCp437Line);
  // A cancelled print leaves the job open; the next print continues it.
  printer->Send("next print, no line end");
  printer->EndDocument();
  // The output file is written by the scheduler's processes after EndDocument has returned, so it
  // may be read only once the job is complete.
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(ReadFile(cupsd_->out()), "Headsweep report\r\n" + kCp437Line + "\r\nnext print, no line end");

  printer->SendLine("second job");
  printer->EndDocument();
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(ReadFile(cupsd_->out()), "second job\r\n");  // the file: device rewrites per job
}

TEST_F(RealCupsTest, UnsetSettingUsesTheServerDefault) {
  // These would take precedence over the server default that lpadmin -d sets below.
  ScopedEnv lpdest("LPDEST", nullptr);
  ScopedEnv printer_env("PRINTER", nullptr);
  ASSERT_EQ(cupsd_->Admin({"/usr/sbin/lpadmin", "-d", PrivateCupsd::kQueue}), 0);
  for (const char* setting : {static_cast<const char*>(nullptr), "cups"}) {
    auto printer = MakePrinter(setting);
    printer->SendLine(std::string("via ") + (setting ? setting : "default"));
    printer->EndDocument();
    EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(ReadFile(cupsd_->out()), std::string("via ") + (setting ? setting : "default") + "\r\n");
  }
}

TEST_F(RealCupsTest, AbandonCancelsTheStreamingJob) {
  auto printer = MakePrinter(queue_.c_str());
  printer->SendLine("never printed");
  printer->Abandon();
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_CANCELED);
  // The file is made when a job is printed, so its absence shows that the cancelled job got no
  // bytes as far as the device.
  EXPECT_FALSE(fs::exists(cupsd_->out()));

  printer->SendLine("printed after");
  printer->EndDocument();
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(ReadFile(cupsd_->out()), "printed after\r\n");
}

TEST_F(RealCupsTest, RefusalsAndUnknownQueuesMap) {
  ASSERT_EQ(cupsd_->Admin({"/usr/sbin/cupsreject", PrivateCupsd::kQueue}), 0);
  auto printer = MakePrinter(queue_.c_str());
  // The queue exists but refuses jobs, which is a device fault; the unknown queue below is an
  // unavailable device.
  EXPECT_EQ(ErrorOf([&] { printer->SendLine("x"); }), err::kDeviceFault);
  EXPECT_FALSE(printer->IsOpen());

  auto unknown = MakePrinter("cups:no_such_queue");
  EXPECT_EQ(ErrorOf([&] { unknown->SendLine("x"); }), err::kDeviceUnavailable);

  ASSERT_EQ(cupsd_->Admin({"/usr/sbin/cupsaccept", PrivateCupsd::kQueue}), 0);
  // The printer that was refused is used again, so the refusal must not have left it in a state
  // that stops a new job.
  printer->SendLine("accepted again");
  printer->EndDocument();
  EXPECT_EQ(cupsd_->WaitForLastJob(), IPP_JSTATE_COMPLETED);
  EXPECT_EQ(ReadFile(cupsd_->out()), "accepted again\r\n");
}

#endif  // HDSWEEP_HAVE_CUPS

}  // namespace
}  // namespace hs
