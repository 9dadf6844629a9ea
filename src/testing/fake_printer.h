#pragma once
#include <string>

#include "platform/printer.h"

namespace hs {

// Records what is printed, for tests of code that prints.
class FakePrinter : public Printer {
 public:
  std::string output;  // every byte sent, all documents together
  int opens = 0;       // channel openings (the first Send/SendLine of a document)
  int closes = 0;      // EndDocument calls that closed an open channel
  int abandons = 0;    // Abandon calls with the channel open

  // The next `times` Send/SendLine/EndDocument calls throw DosError(error_number). A failing
  // Send/SendLine has no effect, as if the device refused it; a failing EndDocument still closes
  // the channel, as the real back ends do. EndDocument on a closed channel cannot fail.
  void FailNext(int error_number, int times = 1);

  void SendLine(const std::string& text) override;
  void Send(const std::string& text) override;
  void EndDocument() override;
  bool IsOpen() const override { return open_; }
  void Abandon() override;

 private:
  void MaybeFail();

  bool open_ = false;
  int fail_error_ = 0;
  int fail_times_ = 0;
};

}  // namespace hs
