#pragma once
// LPT1: a channel opened by the first line sent and closed by the end of the document.
// Failures throw DosError.
#include <functional>
#include <string>

namespace hs {

// Asked again and again while a call waits on the printer: true to go on waiting, false to give
// the wait up (the call then fails with err::kDeviceTimeout). It must not throw: it may run
// inside a C library's callback.
using KeepWaiting = std::function<bool()>;

class Printer {
 public:
  virtual ~Printer() = default;
  // Sends text followed by CR LF; opens the channel first if it is closed.
  virtual void SendLine(const std::string& text) = 0;
  // Sends text with no line end; opens the channel first if it is closed.
  virtual void Send(const std::string& text) = 0;
  // Closes the channel if it is open.
  virtual void EndDocument() = 0;
  virtual bool IsOpen() const = 0;
  // Drops an unfinished document: a print job is cancelled, a device closed.
  virtual void Abandon() {}
  // The user gave up a failed print (Cancel in its error window). A print job ends there and
  // is not sent again; a device stays open, as LPT1 does, and the next print goes on on it.
  virtual void CancelDocument() {}
  // Consulted while a call waits; empty: every wait runs to the back end's own time limit.
  virtual void SetKeepWaiting(KeepWaiting keep_waiting) { (void)keep_waiting; }
  // One line on why the last failure happened: where the print went and what the system or the
  // print server said. Empty when there is nothing to add.
  virtual std::string FailureDetail() const { return {}; }
};

}  // namespace hs
