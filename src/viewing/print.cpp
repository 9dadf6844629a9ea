// Printing from the viewer.
#include "viewing/print.h"

#include <functional>
#include <vector>

#include "platform/errors.h"
#include "records/formats.h"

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

void PrintViewer(Services& s, Form& viewer, const std::string& name) {
  Control& txt = viewer.Ctl("txtViewer");
  Printer& lpt = s.printer;

  // Each step is retried whole, so a heading line or the text is never sent in part.
  std::vector<std::function<void()>> steps;
  if (name == kHelpFile) {
    for (const std::string& line : {std::string(" "), CentredTitle("Quillworks"), CentredTitle("Headsweep v1.0"),
                                    CentredTitle("Help  file"), std::string(" "), std::string(" ")})
      steps.push_back([&lpt, line] { lpt.SendLine(line); });
  }
  steps.push_back([&lpt, &txt] { lpt.SendLine(txt.Text()); });
  steps.push_back([&lpt] { lpt.Send("\f"); });
  steps.push_back([&lpt] { lpt.EndDocument(); });
  steps.push_back([&viewer, &txt] { viewer.SetFocus(txt); });

  // Cancel gives up here: no form feed, no close, the next print goes on on the same channel.
  for (const auto& step : steps)
    if (!RunRetrying(s.tk, step, PrintErrorWindow)) return;
}

}  // namespace hs
