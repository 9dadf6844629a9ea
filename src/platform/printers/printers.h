#pragma once
// LPT1: the printer interface the windows print through, and its back ends: a CUPS queue, a
// device such as /dev/lp0, or a plain file.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/system/clock.h"
#include "platform/system/syscalls.h"

namespace hs {

// Asked again and again while a call waits on the printer: true to go on waiting, false to give
// the wait up (the call then fails with err::kDeviceTimeout). It must not throw: it may run
// inside a C library's callback.
using KeepWaiting = std::function<bool()>;

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends text followed by CR LF; opens the channel first if it is closed.
  virtual void SendLine(const std::string& text) = 0;
  // Sends text with no line end; opens the channel first if it is closed.
  virtual void Send(const std::string& text) = 0;
  // Closes the channel if it is open.
  virtual void EndDocument() = 0;
  virtual bool IsOpen() const = 0;
  // Drops an unfinished document: a print job is cancelled, a device closed.
  virtual void Abandon() {}
  // The user gave up a failed print (Cancel in its error window). A print job ends there and
  // is not sent again; a device stays open, as LPT1 does, and the next print goes on on it.
  virtual void CancelDocument() {}
  // Consulted while a call waits; empty: every wait runs to the back end's own time limit.
  virtual void SetKeepWaiting(KeepWaiting keep_waiting) { (void)keep_waiting; }
  // One line on why the last failure happened: where the print went and what the system or the
  // print server said. Empty when there is nothing to add.
  virtual std::string FailureDetail() const { return {}; }
};

// Status numbers of IPP and HTTP as libcups reports them (the protocol values, so this header
// needs no CUPS headers).
namespace ipp {
constexpr int kOk = 0x0000;
constexpr int kRedirectionOtherSite = 0x0200;  // statuses below this one are successes
constexpr int kErrorForbidden = 0x0401;
constexpr int kErrorNotPossible = 0x0404;
constexpr int kErrorDocumentFormatNotSupported = 0x040A;
constexpr int kErrorNotFound = 0x0406;
constexpr int kErrorInternal = 0x0500;
constexpr int kErrorServiceUnavailable = 0x0502;
constexpr int kErrorNotAcceptingJobs = 0x0506;
constexpr int kErrorPrinterIsDeactivated = 0x050A;
constexpr int kHttpContinue = 100;
constexpr int kHttpError = -1;

// Not an IPP status: the wait for the print server's answer was given up (our own time limit,
// or the KeepWaiting callback said so).
constexpr int kStoppedWaiting = -2;
}  // namespace ipp

// The document formats of a CUPS job.
inline constexpr const char* kFormatText = "text/plain;charset=utf-8";
inline constexpr const char* kFormatRaw = "application/vnd.cups-raw";

// The libcups calls the CUPS back end makes, thin enough that a double can stand in for them.
// One job at a time: CreateJob opens a connection that the other job calls use. Every wait on
// the server is bounded and consults the KeepWaiting callback.
class CupsApi {
 public:
  virtual ~CupsApi() = default;
  virtual void SetKeepWaiting(KeepWaiting keep_waiting) = 0;
  // cupsGetNamedDest(NULL) finds something. False with LastError() kStoppedWaiting when the
  // server did not answer.
  virtual bool HasDefaultDestination() = 0;
  // Looks up the destination (nullptr: the default), asks which document formats it accepts,
  // and creates a job on a new connection. Returns the job id, 0 on failure; a destination
  // that does not list `format` (its type, without parameters) fails with
  // kErrorDocumentFormatNotSupported before any job exists.
  virtual int CreateJob(const char* destination, const char* title, const char* format) = 0;
  // cupsStartDocument in `format`, last document; returns the http_status_t.
  virtual int StartDocument(int job, const char* name, const char* format) = 0;
  // cupsWriteRequestData; returns the http_status_t.
  virtual int WriteRequestData(const char* data, std::size_t size) = 0;
  // cupsFinishDocument, then asks for the job's state, then drops the connection; returns the
  // ipp_status_t. A job the server holds, cancels or aborts at once fails with kErrorNotPossible.
  virtual int FinishDocument() = 0;
  // Cancels the job from a second connection, then drops the job's connection.
  virtual void CancelJob(int job) = 0;
  // cupsLastError (an ipp_status_t), or what the last call above saw.
  virtual int LastError() = 0;
  // cupsLastErrorString, or what the last call above saw.
  virtual std::string LastErrorString() = 0;
  // The queue the last CreateJob found ("" when it found none).
  virtual std::string QueueName() = 0;
  // Where libcups looks for the print server: a socket path or a host ("" without libcups).
  virtual std::string ServerName() = 0;
};

// The libcups implementation; without CUPS support every destination is unavailable.
std::shared_ptr<CupsApi> MakeLibCupsApi(Syscalls& sys);

// Error number for an ipp_status_t that failed a print.
int PrinterErrorFromIpp(int ipp_status);
// Error number for an errno from opening, writing or closing a printer device.
int PrinterErrorFromErrno(int errno_value);

// "where: reason" for Printer::FailureDetail, in CP437 for the screen; `reason` is UTF-8.
std::string DetailLine(const std::string& where, const std::string& reason);

// The job title and document name the CUPS back end gives its jobs.
inline constexpr const char* kPrintJobTitle = "Headsweep";

// How LPT1's CP437 bytes reach a CUPS queue.
enum class CupsMode {
  kText,  // text/plain in UTF-8, for CUPS' own filters: what driverless printers need
  kRaw,   // the bytes unchanged, for a text printer on a raw queue
};

// CP437 print bytes as UTF-8 text: CR, LF and FF stay as they are, NUL becomes a blank, every
// other byte (the other control codes and DEL too) becomes the character the screen shows for it.
std::string PrintTextAsUtf8(const std::string& cp437);

// One CUPS job per document. The job's bytes are kept until it ends, so that after a failure
// the next call sends the whole job again in a new one; Abandon forgets them.
class CupsPrinter : public Printer {
 public:
  // destination empty: the default destination.
  CupsPrinter(std::shared_ptr<CupsApi> api, std::string destination, CupsMode mode = CupsMode::kText);
  ~CupsPrinter() override;
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  void SendLine(const std::string& text) override;
  void Send(const std::string& text) override;
  void EndDocument() override;
  // Open from the first line until the job ends or is abandoned, failed jobs included.
  bool IsOpen() const override { return job_ != 0 || failed_; }
  void Abandon() override;
  void CancelDocument() override { Abandon(); }
  void SetKeepWaiting(KeepWaiting keep_waiting) override { api_->SetKeepWaiting(std::move(keep_waiting)); }
  std::string FailureDetail() const override { return detail_; }

 private:
  void Open();
  void Write(const std::string& bytes);
  struct Failure {
    int status;          // ipp_status_t
    std::string reason;  // as libcups put it
  };
  // Taken before anything else talks to the server.
  Failure Failed() const;
  [[noreturn]] void Fail(const Failure& failure);

  std::shared_ptr<CupsApi> api_;
  std::string destination_;
  CupsMode mode_;
  int job_ = 0;
  bool failed_ = false;   // the job broke: the next call starts it again
  std::string sent_;      // the job's bytes so far, as sent
  std::string detail_;
};

// A device or plain file, opened for appending without blocking; waits for a device are bounded.
class DevicePrinter : public Printer {
 public:
  // A device that takes nothing for this long is not responding.
  static constexpr Clock::Duration kStallLimit = std::chrono::seconds(5);
  // How long one wait for the device lasts before KeepWaiting is asked again.
  static constexpr int kWaitSliceMs = 100;

  // create: make a missing file (never wanted for a port under /dev).
  DevicePrinter(Syscalls& sys, Clock& clock, std::string path, bool create);
  ~DevicePrinter() override;
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  void SendLine(const std::string& text) override;
  void Send(const std::string& text) override;
  void EndDocument() override;
  bool IsOpen() const override { return fd_ >= 0; }
  void Abandon() override;
  void SetKeepWaiting(KeepWaiting keep_waiting) override { keep_waiting_ = std::move(keep_waiting); }
  std::string FailureDetail() const override { return detail_; }

 private:
  void Open();
  void Write(const std::string& bytes);
  [[noreturn]] void Fail(int error_number, const std::string& why);
  [[noreturn]] void FailErrno(int errno_value);

  Syscalls& sys_;
  Clock& clock_;
  std::string path_;
  bool create_;
  int fd_ = -1;
  KeepWaiting keep_waiting_;
  std::string detail_;
};

// HDSWEEP_PRINTER: "cups", "cups:NAME" (text), "cups-raw", "cups-raw:NAME" (raw bytes), a path,
// or nullptr/"" for the CUPS default destination (text) when one exists and /dev/lp0 otherwise.
// Nothing is contacted until the first line is sent.
// cups: the libcups calls to use; nullptr for the real ones.
std::unique_ptr<Printer> MakePrinter(const char* setting, Syscalls& sys, Clock& clock,
                                     std::shared_ptr<CupsApi> cups = nullptr);

}  // namespace hs
