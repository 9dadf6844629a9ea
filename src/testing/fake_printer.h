#pragma once
#include <string>
#include <utility>

#include "platform/printers/printers.h"

namespace hs {

// Records what is printed, for tests of code that prints.
class FakePrinter : public Printer {
 public:
  std::string output;  // every byte sent, all documents together
  int opens = 0;       // channel openings (the first Send/SendLine of a document)
  int closes = 0;      // EndDocument calls that closed an open channel
  int abandons = 0;    // Abandon calls with the channel open
  int cancels = 0;     // CancelDocument calls

  // The next `times` Send/SendLine/EndDocument calls throw DosError(error_number). A failing
  // Send/SendLine has no effect, as if the device refused it; a failing EndDocument still closes
  // the channel, as the real back ends do. EndDocument on a closed channel cannot fail.
  void FailNext(int error_number, int times = 1);
  // The next Send/SendLine waits on a printer that never answers: it asks KeepWaiting until that
  // says stop (without one, at once), then fails with error 24 and has no effect.
  void HangNext();
  int waits = 0;       // times a hanging call asked KeepWaiting
  std::string detail;  // what FailureDetail says

  void SendLine(const std::string& text) override;
  void Send(const std::string& text) override;
  void EndDocument() override;
  bool IsOpen() const override { return open_; }
  void Abandon() override;
  void CancelDocument() override { ++cancels; }
  void SetKeepWaiting(KeepWaiting keep_waiting) override { keep_waiting_ = std::move(keep_waiting); }
  bool HasKeepWaiting() const { return static_cast<bool>(keep_waiting_); }
  std::string FailureDetail() const override { return detail; }

 private:
  void MaybeFail();

  bool open_ = false;
  bool hang_ = false;
  KeepWaiting keep_waiting_;
  int fail_error_ = 0;
  int fail_times_ = 0;
};

}  // namespace hs
