// The libcups side of the CUPS back end.
#include <string>

#include "platform/printers.h"

#ifdef HDSWEEP_HAVE_CUPS
#include <cups/cups.h>
#include <dlfcn.h>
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

// libcups is loaded on the first print, not at start: it pulls in dozens of libraries
// (TLS, Kerberos, D-Bus...) that would slow every start and triple the resident memory of a
// program that mostly never prints.
struct LibCups {
  void* handle = nullptr;
  decltype(&::cupsServer) server = nullptr;
  decltype(&::ippPort) port = nullptr;
  decltype(&::cupsEncryption) encryption = nullptr;
  decltype(&::httpConnect2) connect = nullptr;
  decltype(&::httpClose) close = nullptr;
  decltype(&::cupsGetNamedDest) get_named_dest = nullptr;
  decltype(&::cupsFreeDests) free_dests = nullptr;
  decltype(&::cupsCreateJob) create_job = nullptr;
  decltype(&::cupsStartDocument) start_document = nullptr;
  decltype(&::cupsWriteRequestData) write_request_data = nullptr;
  decltype(&::cupsFinishDocument) finish_document = nullptr;
  decltype(&::cupsCancelJob2) cancel_job = nullptr;
  decltype(&::cupsLastError) last_error = nullptr;

  // False when the library or one of its functions is missing: printing through CUPS then
  // fails as if no scheduler were there.
  bool Load() {
    if (handle) return true;
    void* h = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    bool ok = Bind(h, server, "cupsServer") && Bind(h, port, "ippPort") && Bind(h, encryption, "cupsEncryption") &&
              Bind(h, connect, "httpConnect2") && Bind(h, close, "httpClose") &&
              Bind(h, get_named_dest, "cupsGetNamedDest") && Bind(h, free_dests, "cupsFreeDests") &&
              Bind(h, create_job, "cupsCreateJob") && Bind(h, start_document, "cupsStartDocument") &&
              Bind(h, write_request_data, "cupsWriteRequestData") &&
              Bind(h, finish_document, "cupsFinishDocument") && Bind(h, cancel_job, "cupsCancelJob2") &&
              Bind(h, last_error, "cupsLastError");
    if (!ok) {
      dlclose(h);
      return false;
    }
    handle = h;
    return true;
  }

  template <typename F>
  static bool Bind(void* h, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(h, name));
    return f != nullptr;
  }
};

// Each job gets its own connection, so a broken or cancelled request never leaves the shared
// default connection half way through a request body.
class LibCupsApi : public CupsApi {
 public:
  ~LibCupsApi() override { Drop(); }

  bool HasDefaultDestination() override {
    if (!cups_.Load()) return false;
    cups_dest_t* dest = cups_.get_named_dest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (dest == nullptr) return false;
    cups_.free_dests(1, dest);
    return true;
  }

  int CreateJob(const char* destination, const char* title) override {
    Drop();
    no_connection_ = false;
    if (!cups_.Load()) {
      no_connection_ = true;
      return 0;
    }
    cups_dest_t* dest = cups_.get_named_dest(CUPS_HTTP_DEFAULT, destination, nullptr);
    if (dest == nullptr) return 0;
    http_ = Connect();
    if (http_ == nullptr) {
      cups_.free_dests(1, dest);
      no_connection_ = true;
      return 0;
    }
    name_ = dest->name;
    // The destination's options carry the user's lpoptions (copies and the like).
    int job = cups_.create_job(http_, dest->name, title, dest->num_options, dest->options);
    cups_.free_dests(1, dest);
    if (job == 0) Drop();
    return job;
  }

  int StartDocument(int job, const char* name) override {
    if (http_ == nullptr) return HTTP_STATUS_ERROR;
    return cups_.start_document(http_, name_.c_str(), job, name, CUPS_FORMAT_RAW, 1);
  }

  int WriteRequestData(const char* data, std::size_t size) override {
    if (http_ == nullptr) return HTTP_STATUS_ERROR;
    return cups_.write_request_data(http_, data, size);
  }

  int FinishDocument() override {
    if (http_ == nullptr) return IPP_STATUS_ERROR_INTERNAL;
    ipp_status_t status = cups_.finish_document(http_, name_.c_str());
    Drop();
    return status;
  }

  void CancelJob(int job) override {
    // A cancel sent on the job's own connection would land inside its unfinished request.
    if (http_t* second = Connect(); second != nullptr) {
      cups_.cancel_job(second, name_.c_str(), job, 0);
      cups_.close(second);
    }
    // The scheduler keeps a job whose connection drops mid-document, so the cancel is what ends it.
    Drop();
  }

  int LastError() override {
    if (no_connection_ || !cups_.handle) return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    return cups_.last_error();
  }

 private:
  http_t* Connect() {
    if (!cups_.Load()) return nullptr;
    return cups_.connect(cups_.server(), cups_.port(), nullptr, AF_UNSPEC, cups_.encryption(), 1, kConnectTimeoutMs,
                         nullptr);
  }

  void Drop() {
    if (http_ != nullptr) cups_.close(http_);
    http_ = nullptr;
  }

  LibCups cups_;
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
