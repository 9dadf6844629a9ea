#pragma once
// Where LPT1 goes: a CUPS queue, a device such as /dev/lp0, or a plain file.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/printer.h"

namespace hs {

// Status numbers of IPP and HTTP as libcups reports them (the protocol values, so this header
// needs no CUPS headers).
namespace ipp {
constexpr int kOk = 0x0000;
constexpr int kRedirectionOtherSite = 0x0200;  // statuses below this one are successes
constexpr int kErrorForbidden = 0x0401;
constexpr int kErrorNotFound = 0x0406;
constexpr int kErrorInternal = 0x0500;
constexpr int kErrorServiceUnavailable = 0x0502;
constexpr int kErrorNotAcceptingJobs = 0x0506;
constexpr int kErrorPrinterIsDeactivated = 0x050A;
constexpr int kHttpContinue = 100;
constexpr int kHttpError = -1;
}  // namespace ipp

// The libcups calls the CUPS back end makes, thin enough that a double can stand in for them.
// One job at a time: CreateJob opens a connection that the other job calls use.
class CupsApi {
 public:
  virtual ~CupsApi() = default;
  // cupsGetNamedDest(CUPS_HTTP_DEFAULT, NULL, NULL) finds something.
  virtual bool HasDefaultDestination() = 0;
  // Looks up the destination (nullptr: the default) and creates a job on a new connection.
  // Returns the job id, 0 on failure.
  virtual int CreateJob(const char* destination, const char* title) = 0;
  // cupsStartDocument with CUPS_FORMAT_RAW, last document; returns the http_status_t.
  virtual int StartDocument(int job, const char* name) = 0;
  // cupsWriteRequestData; returns the http_status_t.
  virtual int WriteRequestData(const char* data, std::size_t size) = 0;
  // cupsFinishDocument, then drops the connection; returns the ipp_status_t.
  virtual int FinishDocument() = 0;
  // Cancels the job from a second connection, then drops the job's connection.
  virtual void CancelJob(int job) = 0;
  // cupsLastError (an ipp_status_t), or what the last call above saw.
  virtual int LastError() = 0;
};

// The libcups implementation; without CUPS support every destination is unavailable.
std::shared_ptr<CupsApi> MakeLibCupsApi();

// Error number for an ipp_status_t that failed a print.
int PrinterErrorFromIpp(int ipp_status);
// Error number for an errno from opening, writing or closing a printer device.
int PrinterErrorFromErrno(int errno_value);

// The job title and document name the CUPS back end gives its jobs.
inline constexpr const char* kPrintJobTitle = "Headsweep";

// One CUPS job per open channel, streamed as raw data.
class CupsPrinter : public Printer {
 public:
  // destination empty: the default destination.
  CupsPrinter(std::shared_ptr<CupsApi> api, std::string destination);
  ~CupsPrinter() override;
  CupsPrinter(const CupsPrinter&) = delete;
  CupsPrinter& operator=(const CupsPrinter&) = delete;

  void SendLine(const std::string& text) override;
  void Send(const std::string& text) override;
  void EndDocument() override;
  bool IsOpen() const override { return job_ != 0; }
  void Abandon() override;

 private:
  void Open();
  void Write(const std::string& bytes);

  std::shared_ptr<CupsApi> api_;
  std::string destination_;
  int job_ = 0;
};

// A device or plain file, opened for appending.
class DevicePrinter : public Printer {
 public:
  // create: make a missing file (never wanted for a port under /dev).
  DevicePrinter(std::string path, bool create);
  ~DevicePrinter() override;
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  void SendLine(const std::string& text) override;
  void Send(const std::string& text) override;
  void EndDocument() override;
  bool IsOpen() const override { return fd_ >= 0; }
  void Abandon() override;

 private:
  void Open();
  void Write(const std::string& bytes);

  std::string path_;
  bool create_;
  int fd_ = -1;
};

// HDSWEEP_PRINTER: "cups", "cups:NAME", a path, or nullptr/"" for the CUPS default destination
// when one exists and /dev/lp0 otherwise. Nothing is contacted until the first line is sent.
// cups: the libcups calls to use; nullptr for the real ones.
std::unique_ptr<Printer> MakePrinter(const char* setting, std::shared_ptr<CupsApi> cups = nullptr);


}  // namespace hs
