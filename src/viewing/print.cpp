// Printing from the viewer.
#include "viewing/print.h"

#include <functional>
#include <vector>

#include "platform/errors.h"

namespace hs {

ErrorWindow PrintErrorWindow(int number) {
  ErrorWindow w;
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
                          std::string("The error is: ") + ErrorText(number), "The error number is: " + CountText(number)});
      break;
  }
  return w;
}

std::string CentredTitle(const std::string& text) {
  int pad = (76 - static_cast<int>(text.size())) / 2;
  return std::string(pad > 0 ? static_cast<std::size_t>(pad) : 0, ' ') + text;
}

void PrintViewer(Program& p, Form& viewer) {
  p.v.CrLf = kCrLf;
  Control& txt = viewer.Ctl("txtViewer");
  Printer& lpt = p.printer;

  // Each step is retried whole, so a heading line or the text is never sent in part.
  std::vector<std::function<void()>> steps;
  if (p.v.ViewFileName == kHelpFile) {
    for (const std::string& line : {std::string(" "), CentredTitle("Quillworks"), CentredTitle("Headsweep v1.0"),
                                    CentredTitle("Help  file"), std::string(" "), std::string(" ")})
      steps.push_back([&lpt, line] { lpt.SendLine(line); });
  }
  steps.push_back([&lpt, &txt] { lpt.SendLine(txt.Text()); });
  steps.push_back([&lpt] { lpt.Send("\f"); });
  steps.push_back([&lpt] { lpt.EndDocument(); });
  steps.push_back([&viewer, &txt] { viewer.SetFocus(txt); });

  for (std::size_t i = 0; i < steps.size();) {
    try {
      steps[i]();
      ++i;
    } catch (const DosError& e) {
      ErrorWindow w = PrintErrorWindow(e.number());
      p.tk.Bell();
      // Cancel gives up here: no form feed, no close, the next print goes on on the same channel.
      if (p.tk.MessageBox(w.text, w.buttons, w.title) != answer::kRetry) return;
    }
  }
}

}  // namespace hs
