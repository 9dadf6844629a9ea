// The libcups side of the CUPS back end.
#include <string>

#include "platform/printers.h"

#ifdef HDSWEEP_HAVE_CUPS
#include <cups/cups.h>
#include <sys/socket.h>
#endif

namespace hs {

#ifdef HDSWEEP_HAVE_CUPS

static_assert(ipp::kOk == IPP_STATUS_OK);
static_assert(ipp::kRedirectionOtherSite == IPP_STATUS_REDIRECTION_OTHER_SITE);
static_assert(ipp::kErrorForbidden == IPP_STATUS_ERROR_FORBIDDEN);
static_assert(ipp::kErrorNotFound == IPP_STATUS_ERROR_NOT_FOUND);
static_assert(ipp::kErrorInternal == IPP_STATUS_ERROR_INTERNAL);
static_assert(ipp::kErrorServiceUnavailable == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
static_assert(ipp::kErrorNotAcceptingJobs == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
static_assert(ipp::kErrorPrinterIsDeactivated == IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED);
static_assert(ipp::kHttpContinue == HTTP_STATUS_CONTINUE);
static_assert(ipp::kHttpError == HTTP_STATUS_ERROR);

namespace {

constexpr int kConnectTimeoutMs = 30000;

http_t* Connect() {
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                      kConnectTimeoutMs, nullptr);
}

// Each job gets its own connection, so a broken or cancelled request never leaves the shared
// default connection half way through a request body.
class LibCupsApi : public CupsApi {
 public:
  ~LibCupsApi() override { Drop(); }

  bool HasDefaultDestination() override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (dest == nullptr) return false;
    cupsFreeDests(1, dest);
    return true;
  }

  int CreateJob(const char* destination, const char* title) override {
    Drop();
    no_connection_ = false;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, destination, nullptr);
    if (dest == nullptr) return 0;
    http_ = Connect();
    if (http_ == nullptr) {
      cupsFreeDests(1, dest);
      no_connection_ = true;
      return 0;
    }
    name_ = dest->name;
    // The destination's options carry the user's lpoptions (copies and the like).
    int job = cupsCreateJob(http_, dest->name, title, dest->num_options, dest->options);
    cupsFreeDests(1, dest);
    if (job == 0) Drop();
    return job;
  }

  int StartDocument(int job, const char* name) override {
    if (http_ == nullptr) return HTTP_STATUS_ERROR;
    return cupsStartDocument(http_, name_.c_str(), job, name, CUPS_FORMAT_RAW, 1);
  }

  int WriteRequestData(const char* data, std::size_t size) override {
    if (http_ == nullptr) return HTTP_STATUS_ERROR;
    return cupsWriteRequestData(http_, data, size);
  }

  int FinishDocument() override {
    if (http_ == nullptr) return IPP_STATUS_ERROR_INTERNAL;
    ipp_status_t status = cupsFinishDocument(http_, name_.c_str());
    Drop();
    return status;
  }

  void CancelJob(int job) override {
    // A cancel sent on the job's own connection would land inside its unfinished request.
    if (http_t* second = Connect(); second != nullptr) {
      cupsCancelJob2(second, name_.c_str(), job, 0);
      httpClose(second);
    }
    // The scheduler keeps a job whose connection drops mid-document, so the cancel is what ends it.
    Drop();
  }

  int LastError() override {
    return no_connection_ ? IPP_STATUS_ERROR_SERVICE_UNAVAILABLE : cupsLastError();
  }

 private:
  void Drop() {
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
  }

  http_t* http_ = nullptr;
  std::string name_;
  bool no_connection_ = false;
};

}  // namespace

std::shared_ptr<CupsApi> MakeLibCupsApi() { return std::make_shared<LibCupsApi>(); }

#else  // built without libcups

namespace {

class NoCupsApi : public CupsApi {
 public:
  bool HasDefaultDestination() override { return false; }
  int CreateJob(const char*, const char*) override { return 0; }
  int StartDocument(int, const char*) override { return ipp::kHttpError; }
  int WriteRequestData(const char*, std::size_t) override { return ipp::kHttpError; }
  int FinishDocument() override { return ipp::kErrorInternal; }
  void CancelJob(int) override {}
  int LastError() override { return ipp::kErrorServiceUnavailable; }
};

}  // namespace

std::shared_ptr<CupsApi> MakeLibCupsApi() { return std::make_shared<NoCupsApi>(); }

#endif

}  // namespace hs
