#include "testing/fake_printer.h"

#include "platform/system/errors.h"

namespace hs {

void FakePrinter::FailNext(int error_number, int times) {
  fail_error_ = error_number;
  fail_times_ = times;
}

void FakePrinter::HangNext() { hang_ = true; }

void FakePrinter::MaybeFail() {
  if (fail_times_ <= 0) return;
  --fail_times_;
  throw DosError(fail_error_);
}

void FakePrinter::SendLine(const std::string& text) { Send(text + "\r\n"); }

void FakePrinter::Send(const std::string& text) {
  if (hang_) {
    hang_ = false;
    // A scripted screen runs out of input eventually; a wait that never ends is a test fault.
    while (keep_waiting_ && waits < 1000) {
      ++waits;
      if (!keep_waiting_()) break;
    }
    throw DosError(err::kDeviceTimeout);
  }
  MaybeFail();
  if (!open_) {
    open_ = true;
    ++opens;
  }
  output += text;
}

void FakePrinter::EndDocument() {
  if (!open_) return;
  open_ = false;
  ++closes;
  MaybeFail();
}

void FakePrinter::Abandon() {
  if (!open_) return;
  open_ = false;
  ++abandons;
}

}  // namespace hs
