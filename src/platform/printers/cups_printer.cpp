// The libcups side of the CUPS back end.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/printers/printers.h"

#ifdef HDSWEEP_HAVE_CUPS
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/printers/libcups.h"
#endif

namespace hs {

#ifdef HDSWEEP_HAVE_CUPS

static_assert(ipp::kOk == IPP_STATUS_OK);
static_assert(ipp::kRedirectionOtherSite == IPP_STATUS_REDIRECTION_OTHER_SITE);
static_assert(ipp::kErrorForbidden == IPP_STATUS_ERROR_FORBIDDEN);
static_assert(ipp::kErrorNotFound == IPP_STATUS_ERROR_NOT_FOUND);
static_assert(ipp::kErrorNotPossible == IPP_STATUS_ERROR_NOT_POSSIBLE);
static_assert(ipp::kErrorDocumentFormatNotSupported == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED);
static_assert(ipp::kErrorInternal == IPP_STATUS_ERROR_INTERNAL);
static_assert(ipp::kErrorServiceUnavailable == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
static_assert(ipp::kErrorNotAcceptingJobs == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
static_assert(ipp::kErrorPrinterIsDeactivated == IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED);
static_assert(ipp::kHttpContinue == HTTP_STATUS_CONTINUE);
static_assert(ipp::kHttpError == HTTP_STATUS_ERROR);

namespace {

// No call waits longer than this for the server to answer, Esc or not.
constexpr auto kAnswerLimit = std::chrono::seconds(30);
// A cancel is sent on the way out of a failure: it is not worth waiting long for.
constexpr auto kCancelLimit = std::chrono::seconds(1);
// How often a wait stops to ask whether to go on (libcups calls the timeout callback then).
constexpr double kWaitSliceSeconds = 0.1;
constexpr int kConnectSliceMs = 100;
// How long a finished job is watched for a sign of its fate; a printer that refuses the document
// does so at once, one that takes it soon reports a page printed.
constexpr auto kWatchLimit = std::chrono::seconds(10);
constexpr int kWatchSliceMs = 100;

// Each job gets its own connection, so a broken or cancelled request never leaves the shared
// default connection half way through a request body. Every connection has a timeout callback:
// libcups asks it each time a wait for the server has lasted a slice.
class LibCupsApi : public CupsApi {
 public:
  explicit LibCupsApi(Syscalls& sys) : sys_(sys) {}
  ~LibCupsApi() override { Drop(); }

  void SetKeepWaiting(KeepWaiting keep_waiting) override { keep_waiting_ = std::move(keep_waiting); }

  bool HasDefaultDestination() override {
    if (!Begin(kAnswerLimit, true)) return false;
    http_t* http = Connect();
    if (http == nullptr) return false;
    if (!Answers(http)) {
      cups_.close(http);
      return false;
    }
    cups_dest_t* dest = cups_.get_named_dest(http, nullptr, nullptr);
    cups_.close(http);
    if (dest == nullptr) return false;
    cups_.free_dests(1, dest);
    return true;
  }

  int CreateJob(const char* destination, const char* title, const char* format) override {
    Drop();
    name_.clear();
    if (!Begin(kAnswerLimit, true)) return 0;
    http_ = Connect();
    if (http_ == nullptr || !Answers(http_)) {
      Drop();
      return 0;
    }
    // Looked up on the job's connection, so the lookup's wait is bounded too.
    cups_dest_t* dest = cups_.get_named_dest(http_, destination, nullptr);
    if (dest == nullptr) {
      Drop();
      return 0;
    }
    name_ = dest->name;
    // Asked first, so a queue that cannot take the format gets no job that would sit there.
    if (!Accepts(dest, format)) {
      cups_.free_dests(1, dest);
      Drop();
      return 0;
    }
    // The destination's options carry the user's lpoptions (copies and the like).
    int job = cups_.create_job(http_, dest->name, title, dest->num_options, dest->options);
    cups_.free_dests(1, dest);
    if (job == 0) Drop();
    return job;
  }

  int StartDocument(int job, const char* name, const char* format) override {
    if (http_ == nullptr) return HTTP_STATUS_ERROR;
    Begin(kAnswerLimit, true);
    job_ = job;
    return cups_.start_document(http_, name_.c_str(), job, name, format, 1);
  }

  int WriteRequestData(const char* data, std::size_t size) override {
    if (http_ == nullptr) return HTTP_STATUS_ERROR;
    Begin(kAnswerLimit, true);
    return cups_.write_request_data(http_, data, size);
  }

  int FinishDocument() override {
    if (http_ == nullptr) return IPP_STATUS_ERROR_INTERNAL;
    Begin(kAnswerLimit, true);
    int status = cups_.finish_document(http_, name_.c_str());
    if (status < IPP_STATUS_REDIRECTION_OTHER_SITE && !Taken(job_)) status = LastError();
    Drop();
    return status;
  }

  void CancelJob(int job) override {
    // Keeps what the failure that led here said.
    Stop saved = stop_;
    std::string saved_why = why_;
    // A cancel sent on the job's own connection would land inside its unfinished request.
    Begin(kCancelLimit, false);
    if (http_t* second = Connect(); second != nullptr) {
      cups_.cancel_job(second, name_.c_str(), job, 0);
      cups_.close(second);
    }
    // The scheduler keeps a job whose connection drops mid-document, so the cancel is what ends it.
    Drop();
    stop_ = saved;
    why_ = saved_why;
  }

  int LastError() override {
    if (stop_ == Stop::kGaveUp) return ipp::kStoppedWaiting;
    if (stop_ == Stop::kRefused) return refused_;
    if (stop_ == Stop::kNoServer) return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    return cups_.last_error();
  }

  std::string LastErrorString() override {
    if (stop_ != Stop::kNone) return why_;
    const char* s = cups_.last_error_string();
    return s != nullptr ? s : "";
  }

  std::string QueueName() override { return name_; }

  std::string ServerName() override { return cups_.Load() ? cups_.server() : ""; }

 private:
  enum class Stop { kNone, kGaveUp, kNoServer, kRefused };

  void Refuse(int status, std::string why) {
    stop_ = Stop::kRefused;
    refused_ = status;
    why_ = std::move(why);
  }

  // Whether the destination lists the format (its type, without parameters) among those it
  // accepts. A server that lists none, or does not answer the question, is given the job.
  bool Accepts(cups_dest_t* dest, const char* format) {
    cups_dinfo_t* info = cups_.copy_dest_info(http_, dest);
    if (info == nullptr) return true;
    ipp_attribute_t* formats = cups_.find_dest_supported(http_, dest, info, "document-format");
    const std::string wanted(format, std::strcspn(format, ";"));
    bool listed = formats == nullptr;
    for (int i = 0; formats != nullptr && i < cups_.get_count(formats); ++i) {
      const char* f = cups_.get_string(formats, i, nullptr);
      if (f != nullptr && wanted == f) listed = true;
    }
    cups_.free_dest_info(info);
    // CUPS lists raw data for every queue, and passes it on unchanged; a driverless printer takes
    // only the page formats, refuses the document, and CUPS then calls the job completed. Such
    // a queue is known by the model name CUPS gives it when it describes the printer itself.
    const char* model = cups_.get_option("printer-make-and-model", dest->num_options, dest->options);
    if (listed && wanted == kFormatRaw && model != nullptr &&
        (std::strstr(model, "IPP Everywhere") != nullptr || std::strstr(model, "driverless") != nullptr)) {
      listed = false;
    }
    if (!listed) Refuse(IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "does not accept " + wanted);
    return listed;
  }

  // False, with the reason, for a job that will not print: held, cancelled or aborted by the
  // server, or completed without its document. CUPS marks a job completed when the printer
  // refused the document; only the back end's message tells. Watched until its fate shows or
  // the watch's time is up; nothing known against the job counts as taken.
  bool Taken(int job) {
    const auto watch_end = std::chrono::steady_clock::now() + kWatchLimit;
    for (;;) {
      std::optional<CupsJobState> s = cups_.AskJob(http_, job);
      if (!s) return stop_ == Stop::kNone;
      const char* what = s->state == IPP_JSTATE_HELD       ? "held"
                         : s->state == IPP_JSTATE_CANCELED ? "cancelled"
                         : s->state == IPP_JSTATE_ABORTED  ? "aborted"
                                                           : nullptr;
      if (what != nullptr) {
        Refuse(IPP_STATUS_ERROR_NOT_POSSIBLE, "job " + std::to_string(job) + " " + what + " by the server" +
                                                  (s->reasons.empty() ? "" : " (" + s->reasons + ")"));
        return false;
      }
      if (s->state == IPP_JSTATE_COMPLETED) {
        if (s->message.find("Unable to add document") == std::string::npos) return true;
        Refuse(IPP_STATUS_ERROR_NOT_POSSIBLE, "job " + std::to_string(job) + " not printed: " + s->message);
        return false;
      }
      if (s->pages > 0 || std::chrono::steady_clock::now() >= watch_end) return true;
      if (!GoOn()) return false;
      sys_.Poll(nullptr, 0, kWatchSliceMs);
    }
  }

  // Starts one bounded operation; false when libcups cannot be loaded.
  bool Begin(std::chrono::steady_clock::duration limit, bool ask) {
    stop_ = Stop::kNone;
    why_.clear();
    deadline_ = std::chrono::steady_clock::now() + limit;
    ask_ = ask;
    if (cups_.Load()) return true;
    stop_ = Stop::kNoServer;
    why_ = "libcups is not installed";
    return false;
  }

  // Whether a wait that has lasted a slice goes on.
  bool GoOn() {
    if (ask_ && keep_waiting_ && !keep_waiting_()) {
      GiveUp("stopped waiting for the print server");
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline_) {
      GiveUp("no answer from the print server");
      return false;
    }
    return true;
  }

  void GiveUp(const char* why) {
    stop_ = Stop::kGaveUp;
    why_ = why;
  }

  static int OnTimeout(http_t*, void* self) { return static_cast<LibCupsApi*>(self)->GoOn() ? 1 : 0; }

  // A connection whose every wait is bounded, or nullptr (with stop_ saying why).
  http_t* Connect() {
    // Made unconnected, then connected, so that the reason of a failed connect can still be read
    // from it: a failed httpConnect2 closes what it made, and that close overwrites errno.
    http_t* http = cups_.connect(cups_.server(), cups_.port(), nullptr, AF_UNSPEC, cups_.encryption(), 1, 0, nullptr);
    if (http == nullptr) {
      stop_ = Stop::kNoServer;
      why_ = "cannot reach the print server";
      return nullptr;
    }
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      if (cups_.reconnect(http, kConnectSliceMs, nullptr) == 0) {
        cups_.set_timeout(http, kWaitSliceSeconds, &LibCupsApi::OnTimeout, this);
        return http;
      }
      // Only a connect that used up its slice is still under way; anything quicker was refused.
      if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kConnectSliceMs)) {
        const int e = WhyNoConnection(cups_.error(http));
        stop_ = Stop::kNoServer;
        why_ = "cannot reach the print server";
        if (e != 0) why_ += std::string(" (") + std::strerror(e) + ")";
        break;
      }
      if (!GoOn()) break;
    }
    cups_.close(http);
    return nullptr;
  }

  // libcups reports every failed connect as "Host is down" or "Connection timed out", whatever
  // happened; one connection of our own to the same place tells a refusal from a missing socket.
  // `fallback` when that one is taken after all.
  int WhyNoConnection(int fallback) {
    const std::string server = cups_.server();
    int r = 0;
    if (!server.empty() && server[0] == '/') {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (server.size() >= sizeof address.sun_path) return ENAMETOOLONG;
      server.copy(address.sun_path, server.size());
      r = sys_.TryConnect(reinterpret_cast<sockaddr*>(&address), sizeof address, kConnectSliceMs);
    } else {
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* list = nullptr;
      if (getaddrinfo(server.c_str(), std::to_string(cups_.port()).c_str(), &hints, &list) != 0) return fallback;
      if (list != nullptr) r = sys_.TryConnect(list->ai_addr, list->ai_addrlen, kConnectSliceMs);
      freeaddrinfo(list);
    }
    return r < 0 ? -r : fallback;
  }

  // Whether the server answers a request at all, within the bounds. libcups' lookup of a
  // destination falls back, when its own request fails, to asking again on the shared default
  // connection, which waits a minute per request with no way to stop it; so a silent server must
  // be caught before that lookup.
  bool Answers(http_t* http) {
    ipp_t* response = cups_.do_request(http, cups_.new_request(IPP_OP_CUPS_GET_DEFAULT), "/");
    if (response != nullptr) {
      cups_.ipp_delete(response);
      return true;
    }
    if (stop_ == Stop::kNone && cups_.last_error() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
      // The connection broke: whatever was listening is no print server.
      stop_ = Stop::kNoServer;
      why_ = cups_.last_error_string() ? cups_.last_error_string() : "no print server";
    }
    return stop_ == Stop::kNone;
  }

  void Drop() {
    if (http_ != nullptr) cups_.close(http_);
    http_ = nullptr;
  }

  Syscalls& sys_;
  LibCups cups_;
  http_t* http_ = nullptr;
  std::string name_;
  KeepWaiting keep_waiting_;
  std::chrono::steady_clock::time_point deadline_{};
  bool ask_ = true;
  Stop stop_ = Stop::kNone;
  int refused_ = 0;  // the status a refusal reports
  int job_ = 0;
  std::string why_;
};

}  // namespace

std::shared_ptr<CupsApi> MakeLibCupsApi(Syscalls& sys) { return std::make_shared<LibCupsApi>(sys); }

#else  // built without libcups

namespace {

class NoCupsApi : public CupsApi {
 public:
  void SetKeepWaiting(KeepWaiting) override {}
  bool HasDefaultDestination() override { return false; }
  int CreateJob(const char*, const char*, const char*) override { return 0; }
  int StartDocument(int, const char*, const char*) override { return ipp::kHttpError; }
  int WriteRequestData(const char*, std::size_t) override { return ipp::kHttpError; }
  int FinishDocument() override { return ipp::kErrorInternal; }
  void CancelJob(int) override {}
  int LastError() override { return ipp::kErrorServiceUnavailable; }
  std::string LastErrorString() override { return "built without CUPS"; }
  std::string QueueName() override { return {}; }
  std::string ServerName() override { return {}; }
};

}  // namespace

std::shared_ptr<CupsApi> MakeLibCupsApi(Syscalls&) { return std::make_shared<NoCupsApi>(); }

#endif

}  // namespace hs
