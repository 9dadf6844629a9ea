// LPT1 on a device (/dev/lp0, a FIFO) or a plain file, through the Syscalls seam.
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system/errors.h"
#include "platform/printers/printers.h"

namespace hs {

DevicePrinter::DevicePrinter(Syscalls& sys, Clock& clock, std::string path, bool create)
    : sys_(sys), clock_(clock), path_(std::move(path)), create_(create) {}

DevicePrinter::~DevicePrinter() {
  if (fd_ >= 0) sys_.Close(fd_);
}

void DevicePrinter::Fail(int error_number, const std::string& why) {
  detail_ = DetailLine(path_, why);
  throw DosError(error_number);
}

void DevicePrinter::FailErrno(int e) { Fail(PrinterErrorFromErrno(e), std::strerror(e)); }

void DevicePrinter::Open() {
  // O_NONBLOCK: a FIFO with no reader fails at once (ENXIO) instead of waiting for one, and a
  // stalled device answers EAGAIN instead of holding the write.
  int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (create_ ? O_CREAT : 0);
  int fd = sys_.Open(path_.c_str(), flags, 0644);
  if (fd < 0) FailErrno(-fd);
  struct stat st {};
  int r = sys_.FStat(fd, &st);
  if (r == 0 && S_ISBLK(st.st_mode)) {
    // A mistyped /dev/sdb: print text would overwrite the disk.
    sys_.Close(fd);
    Fail(err::kDeviceIoError, "a disk, not a printer");
  }
  // Without this the lp driver retries a printer fault for ever instead of reporting it.
  r = sys_.Ioctl(fd, LPABORT, reinterpret_cast<void*>(1));
  if (r < 0 && r != -ENOTTY && r != -EINVAL) {
    sys_.Close(fd);
    FailErrno(-r);
  }
  fd_ = fd;
}

void DevicePrinter::Write(const std::string& bytes) {
  detail_.clear();
  if (fd_ < 0) Open();
  // A call that failed part way is sent again from its start: a retried step goes out whole.
  std::size_t done = 0;
  Clock::TimePoint last_progress = clock_.Now();
  bool said_ready = false;
  while (done < bytes.size()) {
    long n = sys_.Write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      last_progress = clock_.Now();
      said_ready = false;
      continue;
    }
    // The channel stays open: after paper is loaded, Retry goes on on it.
    auto fail = [&](int error_number, const std::string& why) { Fail(error_number, why); };
    if (n < 0 && n != -EAGAIN && n != -EWOULDBLOCK) {
      const int e = static_cast<int>(-n);
      fail(PrinterErrorFromErrno(e), std::strerror(e));
    }
    // The device takes nothing just now (0 is how some drivers say so).
    if (keep_waiting_ && !keep_waiting_()) fail(err::kDeviceTimeout, "stopped waiting for the printer");
    if (clock_.Now() - last_progress >= kStallLimit) fail(err::kDeviceTimeout, "the printer took nothing for 5 s");
    // The lp driver cannot be polled: it says ready at once and then takes nothing, and the
    // wait would turn into a busy loop.
    if (said_ready) clock_.SleepUntil(clock_.Now() + std::chrono::milliseconds(kWaitSliceMs));
    int p = sys_.PollOne(fd_, POLLOUT, kWaitSliceMs);
    if (p < 0 && p != -EINTR) fail(PrinterErrorFromErrno(-p), std::strerror(-p));
    said_ready = p > 0;
  }
}

void DevicePrinter::SendLine(const std::string& text) { Write(text + "\r\n"); }

void DevicePrinter::Send(const std::string& text) { Write(text); }

void DevicePrinter::EndDocument() {
  detail_.clear();
  if (fd_ < 0) return;
  int fd = std::exchange(fd_, -1);
  // Linux releases the descriptor even when close reports an error.
  int r = sys_.Close(fd);
  if (r < 0) FailErrno(-r);
}

void DevicePrinter::Abandon() {
  if (fd_ >= 0) sys_.Close(std::exchange(fd_, -1));
}

}  // namespace hs
