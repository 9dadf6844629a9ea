#pragma once
// LPT1: a channel opened by the first line sent and closed by the end of the document.
// Failures throw DosError.
#include <string>

namespace hs {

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
  // The program is ending: drop an unfinished document (a print job is cancelled).
  virtual void Abandon() {}
};

}  // namespace hs
