#include "platform/printers.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>
#include <utility>

#include "platform/errors.h"

namespace hs {

int PrinterErrorFromIpp(int status) {
  switch (status) {
    case ipp::kErrorNotFound:
    case ipp::kErrorServiceUnavailable: return err::kDeviceUnavailable;
    case ipp::kErrorNotAcceptingJobs:
    case ipp::kErrorPrinterIsDeactivated: return err::kDeviceFault;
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

// ---- CUPS ----

CupsPrinter::CupsPrinter(std::shared_ptr<CupsApi> api, std::string destination)
    : api_(std::move(api)), destination_(std::move(destination)) {}

CupsPrinter::~CupsPrinter() { Abandon(); }

void CupsPrinter::Open() {
  int job = api_->CreateJob(destination_.empty() ? nullptr : destination_.c_str(), kPrintJobTitle);
  // A failed create still lets the next call answer "continue", so the id is what counts.
  if (job == 0) throw DosError(PrinterErrorFromIpp(api_->LastError()));
  if (api_->StartDocument(job, kPrintJobTitle) != ipp::kHttpContinue) {
    int error = PrinterErrorFromIpp(api_->LastError());
    api_->CancelJob(job);  // an empty job would otherwise sit in the queue
    throw DosError(error);
  }
  job_ = job;
}

void CupsPrinter::Write(const std::string& bytes) {
  if (job_ == 0) Open();
  // A zero-length write would end the request body.
  if (bytes.empty()) return;
  if (api_->WriteRequestData(bytes.data(), bytes.size()) != ipp::kHttpContinue) {
    // The request is broken; a retry starts a new job rather than writing into a dead one.
    int error = PrinterErrorFromIpp(api_->LastError());
    int job = std::exchange(job_, 0);
    api_->CancelJob(job);
    throw DosError(error);
  }
}

void CupsPrinter::SendLine(const std::string& text) { Write(text + "\r\n"); }

void CupsPrinter::Send(const std::string& text) { Write(text); }

void CupsPrinter::EndDocument() {
  if (job_ == 0) return;
  job_ = 0;
  int status = api_->FinishDocument();
  if (status >= ipp::kRedirectionOtherSite) throw DosError(PrinterErrorFromIpp(status));
}

void CupsPrinter::Abandon() {
  if (job_ == 0) return;
  api_->CancelJob(std::exchange(job_, 0));
}

// ---- Device or file ----

DevicePrinter::DevicePrinter(std::string path, bool create) : path_(std::move(path)), create_(create) {}

DevicePrinter::~DevicePrinter() {
  if (fd_ >= 0) ::close(fd_);
}

void DevicePrinter::Open() {
  int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | (create_ ? O_CREAT : 0);
  int fd = ::open(path_.c_str(), flags, 0644);
  if (fd < 0) throw DosError(PrinterErrorFromErrno(errno));
  // Without this the lp driver retries a printer fault for ever instead of reporting it.
  if (::ioctl(fd, LPABORT, 1) != 0 && errno != ENOTTY && errno != EINVAL) {
    int error = PrinterErrorFromErrno(errno);
    ::close(fd);
    throw DosError(error);
  }
  fd_ = fd;
}

void DevicePrinter::Write(const std::string& bytes) {
  if (fd_ < 0) Open();
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The channel stays open: after paper is loaded the caller can send the line again.
      throw DosError(PrinterErrorFromErrno(errno));
    }
    if (n == 0) throw DosError(err::kDeviceTimeout);  // the device took nothing
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void DevicePrinter::SendLine(const std::string& text) { Write(text + "\r\n"); }

void DevicePrinter::Send(const std::string& text) { Write(text); }

void DevicePrinter::EndDocument() {
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close reports an error, and EINTR is no failure.
  if (::close(fd) != 0 && errno != EINTR) throw DosError(PrinterErrorFromErrno(errno));
}

void DevicePrinter::Abandon() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// ---- Choice of back end ----

namespace {

// No setting: the CUPS default destination when there is one, else the first parallel port.
// Chosen each time the channel opens, so a scheduler started after the program is still found.
class DefaultPrinter : public Printer {
 public:
  explicit DefaultPrinter(std::shared_ptr<CupsApi> api)
      : api_(api), cups_(api, std::string()), port_("/dev/lp0", false) {}

  void SendLine(const std::string& text) override { Target()->SendLine(text); }
  void Send(const std::string& text) override { Target()->Send(text); }
  void EndDocument() override {
    if (current_ != nullptr) current_->EndDocument();
  }
  bool IsOpen() const override { return current_ != nullptr && current_->IsOpen(); }
  void Abandon() override {
    if (current_ != nullptr) current_->Abandon();
  }

 private:
  Printer* Target() {
    if (current_ == nullptr || !current_->IsOpen()) {
      current_ = api_->HasDefaultDestination() ? static_cast<Printer*>(&cups_) : &port_;
    }
    return current_;
  }

  std::shared_ptr<CupsApi> api_;
  CupsPrinter cups_;
  DevicePrinter port_;
  Printer* current_ = nullptr;
};

}  // namespace

std::unique_ptr<Printer> MakePrinter(const char* setting, std::shared_ptr<CupsApi> cups) {
  if (cups == nullptr) cups = MakeLibCupsApi();
  std::string s = setting == nullptr ? std::string() : std::string(setting);
  if (s.empty()) return std::make_unique<DefaultPrinter>(std::move(cups));
  if (s.size() >= 4 && strncasecmp(s.c_str(), "cups", 4) == 0 && (s.size() == 4 || s[4] == ':')) {
    return std::make_unique<CupsPrinter>(std::move(cups), s.size() > 5 ? s.substr(5) : std::string());
  }
  // Creating a missing /dev/lp0 would make a plain file that swallows every print.
  bool create = s.rfind("/dev/", 0) != 0;
  return std::make_unique<DevicePrinter>(std::move(s), create);
}

// ---- Recording double ----


}  // namespace hs
