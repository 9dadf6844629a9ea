#include "platform/printers/printers.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/system/cp437.h"
#include "platform/system/errors.h"

namespace hs {

int PrinterErrorFromIpp(int status) {
  switch (status) {
    case ipp::kErrorNotFound:
    case ipp::kErrorServiceUnavailable: return err::kDeviceUnavailable;
    case ipp::kErrorNotAcceptingJobs:
    case ipp::kErrorPrinterIsDeactivated: return err::kDeviceFault;
    case ipp::kStoppedWaiting: return err::kDeviceTimeout;
    default: return err::kDeviceIoError;
  }
}

int PrinterErrorFromErrno(int e) {
  switch (e) {
    case ENOSPC: return err::kOutOfPaper;
    case EIO: return err::kDeviceFault;
    case ETIMEDOUT:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return err::kDeviceTimeout;
    case ENXIO:
    case ENODEV:
    case ENOENT:
    case EBUSY: return err::kDeviceUnavailable;
    default: return err::kDeviceIoError;
  }
}

std::string PrintTextAsUtf8(const std::string& cp437_bytes) {
  std::string out;
  out.reserve(cp437_bytes.size());
  for (char c : cp437_bytes) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == 0) {
      out += ' ';
    } else if (code == '\r' || code == '\n' || code == '\f') {
      out += c;  // the line ends and the page break, which the filters act on
    } else if (code >= 0x20 && code < 0x7F) {
      out += c;
    } else {
      // Every other control code as the glyph the viewer shows for it: an ESC or BEL sent on
      // would reach the printer's filter as a command.
      cp437::AppendUtf8(out, cp437::ToUnicode(code));
    }
  }
  return out;
}

std::string DetailLine(const std::string& where, const std::string& reason) {
  std::string line = where + ": ";
  // UTF-8 as the system and libcups give it (translated, perhaps) to the CP437 of the screen.
  for (std::size_t i = 0; i < reason.size();) {
    const auto b = static_cast<unsigned char>(reason[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len <= 1 ? b : b & (0x7F >> len);
    bool valid = len != 0 && i + len <= reason.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(reason[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    i += valid ? len : 1;
    if (!valid) {
      line += '?';
    } else if (cp < 0x20 || cp == 0x7F) {
      line += ' ';
    } else if (cp < 0x80) {
      line += static_cast<char>(cp);
    } else {
      std::optional<std::uint8_t> code = cp437::FromUnicode(cp);
      line += code ? static_cast<char>(*code) : '?';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// ---- CUPS ----

CupsPrinter::CupsPrinter(std::shared_ptr<CupsApi> api, std::string destination, CupsMode mode)
    : api_(std::move(api)), destination_(std::move(destination)), mode_(mode) {}

CupsPrinter::~CupsPrinter() { Abandon(); }

CupsPrinter::Failure CupsPrinter::Failed() const { return Failure{api_->LastError(), api_->LastErrorString()}; }

// Where the server was looked for, when the line still has room for the reason after it.
std::string PrintServerPlace(CupsApi& api, const std::string& reason) {
  constexpr std::size_t kRoom = 74;  // the widest line of a message window
  const std::string place = "print server " + api.ServerName();
  return api.ServerName().empty() || place.size() + 2 + reason.size() > kRoom ? std::string("print server") : place;
}

void CupsPrinter::Fail(const Failure& f) {
  // Named as the user can look it up: the queue, or where the server was looked for.
  std::string where = !destination_.empty()        ? "queue " + destination_
                      : !api_->QueueName().empty() ? "queue " + api_->QueueName()
                                                   : PrintServerPlace(*api_, f.reason);
  std::string reason = f.reason;
  if (f.status == ipp::kErrorDocumentFormatNotSupported) {
    // What to do about it, which the server's own words do not say.
    reason = mode_ == CupsMode::kRaw ? "takes no raw data; set HDSWEEP_PRINTER=cups" +
                                           (destination_.empty() ? std::string() : ":" + destination_)
                                     : "cannot print text; install cups-filters where CUPS runs";
  }
  detail_ = DetailLine(where, reason);
  throw DosError(PrinterErrorFromIpp(f.status));
}

void CupsPrinter::Open() {
  const char* format = mode_ == CupsMode::kText ? kFormatText : kFormatRaw;
  int job = api_->CreateJob(destination_.empty() ? nullptr : destination_.c_str(), kPrintJobTitle, format);
  // A failed create still lets the next call answer "continue", so the id is what counts.
  if (job == 0) Fail(Failed());
  if (api_->StartDocument(job, kPrintJobTitle, format) != ipp::kHttpContinue) {
    Failure f = Failed();
    api_->CancelJob(job);  // an empty job would otherwise sit in the queue
    Fail(f);
  }
  job_ = job;
  // A job that broke is sent again whole, heading included.
  if (failed_ && !sent_.empty() && api_->WriteRequestData(sent_.data(), sent_.size()) != ipp::kHttpContinue) {
    Failure f = Failed();
    api_->CancelJob(std::exchange(job_, 0));
    Fail(f);
  }
  failed_ = false;
}

void CupsPrinter::Write(const std::string& bytes) {
  detail_.clear();
  if (job_ == 0) Open();
  std::string data = mode_ == CupsMode::kText ? PrintTextAsUtf8(bytes) : bytes;
  // A zero-length write would end the request body.
  if (data.empty()) return;
  if (api_->WriteRequestData(data.data(), data.size()) != ipp::kHttpContinue) {
    // The request is broken; the next call starts a new job rather than writing into a dead one.
    Failure f = Failed();
    failed_ = true;
    api_->CancelJob(std::exchange(job_, 0));
    Fail(f);
  }
  sent_ += data;
}

void CupsPrinter::SendLine(const std::string& text) { Write(text + "\r\n"); }

void CupsPrinter::Send(const std::string& text) { Write(text); }

void CupsPrinter::EndDocument() {
  detail_.clear();
  if (job_ == 0 && !failed_) return;
  if (job_ == 0) Open();
  int status = api_->FinishDocument();
  int job = std::exchange(job_, 0);
  if (status >= ipp::kRedirectionOtherSite || status < 0) {
    Failure f{status, api_->LastErrorString()};
    failed_ = true;
    // It must not print later as well as from the retry.
    api_->CancelJob(job);
    Fail(f);
  }
  failed_ = false;
  sent_.clear();
}

void CupsPrinter::Abandon() {
  failed_ = false;
  sent_.clear();
  if (job_ == 0) return;
  api_->CancelJob(std::exchange(job_, 0));
}

// ---- Choice of back end ----

namespace {

// No setting: the CUPS default destination when there is one, else the first parallel port.
// Chosen each time the channel opens, so a scheduler started after the program is still found.
class DefaultPrinter : public Printer {
 public:
  DefaultPrinter(std::shared_ptr<CupsApi> api, Syscalls& sys, Clock& clock)
      : api_(api), sys_(sys), cups_(api, std::string()), port_(sys, clock, "/dev/lp0", false) {}

  void SendLine(const std::string& text) override { Target()->SendLine(text); }
  void Send(const std::string& text) override { Target()->Send(text); }
  void EndDocument() override {
    if (current_ != nullptr) current_->EndDocument();
  }
  bool IsOpen() const override { return current_ != nullptr && current_->IsOpen(); }
  void Abandon() override {
    if (current_ != nullptr) current_->Abandon();
  }
  void CancelDocument() override {
    if (current_ != nullptr) current_->CancelDocument();
  }
  void SetKeepWaiting(KeepWaiting keep_waiting) override {
    cups_.SetKeepWaiting(keep_waiting);
    port_.SetKeepWaiting(std::move(keep_waiting));
  }
  std::string FailureDetail() const override {
    if (!detail_.empty() || current_ == nullptr) return detail_;
    return current_->FailureDetail();
  }

 private:
  Printer* Target() {
    if (current_ == nullptr || !current_->IsOpen()) {
      detail_.clear();
      current_ = nullptr;
      if (api_->HasDefaultDestination()) {
        current_ = &cups_;
      } else if (api_->LastError() == ipp::kStoppedWaiting) {
        // A server that is there but silent is not a reason to print somewhere else.
        detail_ = DetailLine(PrintServerPlace(*api_, api_->LastErrorString()), api_->LastErrorString());
        throw DosError(err::kDeviceTimeout);
      } else if (api_->LastError() == ipp::kErrorServiceUnavailable && CupsIsSetUp()) {
        // Nor is one that is set up here but not running: the port would only say "no such
        // device" and hide the real reason.
        detail_ = DetailLine(PrintServerPlace(*api_, api_->LastErrorString()), api_->LastErrorString());
        throw DosError(err::kDeviceUnavailable);
      } else {
        current_ = &port_;
      }
    }
    return current_;
  }

  // A scheduler or a client configuration on this machine, or a server named in the environment.
  bool CupsIsSetUp() {
    const char* server = std::getenv("CUPS_SERVER");
    if (server != nullptr && *server != '\0') return true;
    struct stat st {};
    for (const char* conf : {"/etc/cups/cupsd.conf", "/etc/cups/client.conf"})
      if (sys_.Stat(conf, &st) == 0) return true;
    return false;
  }

  std::shared_ptr<CupsApi> api_;
  Syscalls& sys_;
  CupsPrinter cups_;
  DevicePrinter port_;
  Printer* current_ = nullptr;
  std::string detail_;
};

// `word` (any case), then nothing or ":NAME": true, with the name in `name`.
bool MatchCups(const std::string& s, const char* word, std::string& name) {
  const std::size_t n = std::char_traits<char>::length(word);
  if (s.size() < n || strncasecmp(s.c_str(), word, n) != 0 || (s.size() > n && s[n] != ':')) return false;
  name = s.size() > n + 1 ? s.substr(n + 1) : std::string();
  return true;
}

}  // namespace

std::unique_ptr<Printer> MakePrinter(const char* setting, Syscalls& sys, Clock& clock, std::shared_ptr<CupsApi> cups) {
  if (cups == nullptr) cups = MakeLibCupsApi(sys);
  std::string s = setting == nullptr ? std::string() : std::string(setting);
  if (s.empty()) return std::make_unique<DefaultPrinter>(std::move(cups), sys, clock);
  std::string name;
  if (MatchCups(s, "cups", name)) return std::make_unique<CupsPrinter>(std::move(cups), name, CupsMode::kText);
  if (MatchCups(s, "cups-raw", name)) return std::make_unique<CupsPrinter>(std::move(cups), name, CupsMode::kRaw);
  // Creating a missing /dev/lp0 would make a plain file that swallows every print.
  bool create = s.rfind("/dev/", 0) != 0;
  return std::make_unique<DevicePrinter>(sys, clock, std::move(s), create);
}

}  // namespace hs
