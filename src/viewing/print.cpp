// Printing from the viewer.
#include "viewing/print.h"

#include <functional>
#include <vector>

#include "platform/system/errors.h"
#include "records/formats.h"
#include "app/input_watch.h"

namespace hs {

MessageWindow PrintErrorWindow(int number) {
  MessageWindow w;
  w.title = "Print Error Window";
  w.buttons = Buttons::kRetryCancel;
  switch (number) {
    case err::kOutOfPaper:
      w.text = JoinLines({"       Printer is out of paper!", "", "Reload paper and press RETRY or press",
                          "   CANCEL to abort print operation."});
      break;
    case err::kDeviceTimeout:
    case err::kDeviceFault:
    case err::kDeviceUnavailable:
      w.text = JoinLines({"   The PRINTER is not Responding.", " Please insure that it is turned on.",
                          "Correct the problem and press RETRY or", "press CANCEL to abort print operation."});
      break;
    default:
      w.text = JoinLines({"An unanticipated error occurred while", "trying to access the PRINTER.  If you",
                          "are unable to correct this error then", "press CANCEL otherwise press RETRY.", "",
                          ErrorIsLines(number)});
      break;
  }
  return w;
}

namespace {

// The widest line a message window shows on an 80-column screen.
constexpr std::size_t kWidestLine = 74;

// Stops the printer's waits when the watch says so, for as long as one print lasts.
class WatchedWaits {
 public:
  WatchedWaits(Printer& lpt, InputWatch& watch) : lpt_(lpt) {
    lpt_.SetKeepWaiting([&watch] { return watch.KeepWaiting(); });
  }
  ~WatchedWaits() { lpt_.SetKeepWaiting(nullptr); }
  WatchedWaits(const WatchedWaits&) = delete;
  WatchedWaits& operator=(const WatchedWaits&) = delete;

 private:
  Printer& lpt_;
};

}  // namespace

MessageWindow PrintErrorWindow(int number, const std::string& detail) {
  MessageWindow w = PrintErrorWindow(number);
  if (!detail.empty()) w.text += kCrLf + detail.substr(0, kWidestLine);
  return w;
}

void PrintViewer(Services& s, Form& viewer, const std::string& name) {
  Control& txt = viewer.Ctl("txtViewer");
  Printer& lpt = s.printer;

  // While the printer keeps a step waiting, Esc gives the wait up (the step fails as a printer
  // that does not respond) and Ctrl+C ends the program as it does elsewhere.
  InputWatch watch(s.tk);
  WatchedWaits waits(lpt, watch);
  const auto watched = [&watch](std::function<void()> step) {
    return [&watch, step = std::move(step)] {
      try {
        step();
      } catch (const DosError&) {
        watch.ThrowIfEnding();
        throw;
      }
    };
  };

  // Each step is retried whole, so a heading line or the text is never sent in part.
  std::vector<std::function<void()>> steps;
  if (name == kHelpFile) {
    for (const std::string& line : {std::string(" "), CentredTitle("Quillworks"), CentredTitle("Headsweep v1.0"),
                                    CentredTitle("Help  file"), std::string(" "), std::string(" ")})
      steps.push_back(watched([&lpt, line] { lpt.SendLine(line); }));
  }
  steps.push_back(watched([&lpt, &txt] { lpt.SendLine(txt.Text()); }));
  steps.push_back(watched([&lpt] { lpt.Send("\f"); }));
  steps.push_back(watched([&lpt] { lpt.EndDocument(); }));
  steps.push_back(watched([&viewer, &txt] { viewer.SetFocus(txt); }));

  const auto window = [&lpt](int number) { return PrintErrorWindow(number, lpt.FailureDetail()); };
  // Cancel gives up here: no form feed, no close; a print job ends, a device goes on.
  if (!RunStepsRetrying(s.tk, steps, window)) lpt.CancelDocument();
}

}  // namespace hs
