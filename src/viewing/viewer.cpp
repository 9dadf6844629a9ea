// The viewer window.
#include "viewing/viewer.h"

#include "platform/terminal/input.h"
#include "records/formats.h"
#include "app/retry.h"
#include "viewing/print.h"

namespace hs {

namespace {

const ControlSpec kLayout[] = {
    // kind            name        idx container top left  h   w  caption                                  fg  bg  flags
    {Kind::kForm,    "Viewer",    -1, nullptr,     0,  0, 25, 80, "View",                                   0,  7, "maximized border=single"},
    {Kind::kTextBox, "txtViewer", -1, "Viewer",    0,  1, 19, 76, "",                                       0,  7, "multiline scrollbar locked border=single tab=0 anchor=stretch"},
    {Kind::kButton,  "cmdExit",   -1, "Viewer",   19,  1,  3, 18, "E&xit",                                 -1,  7, "tab=1 anchor=bottom"},
    {Kind::kButton,  "cmdPrint",  -1, "Viewer",   19, 59,  3, 18, "&Print",                                -1,  7, "tab=2 anchor=bottom"},
    {Kind::kLabel,   "Label2",    -1, "Viewer",   20, 20,  1, 38, "Use UP and DOWN arrow keys to scroll",  15,  3, "align=center tab=4 anchor=bottom"},
    {Kind::kLabel,   "Label1",    -1, "Viewer",   22,  1,  1, 76,
     " Press Esc or [ALT + X] to exit Viewer   /    Press [ALT + P] to Print",                              15,  1, "align=center tab=3 anchor=bottom"},
};

}  // namespace

std::string StatisticsBlock(const Statistics& stats, int drive_count, const std::string& today) {
  const std::string& nl = kCrLf;
  std::string block = std::string(74, '_') + nl;
  block += nl;
  block += "Statistics:" + nl;
  block += "    Current  Date: " + today + nl;
  block += "    Date Last Run: " + stats.last_run_date + nl;
  block += "    Drive A: cleaned " + CountText(stats.count_a) + " Times" + nl;
  if (drive_count == 2) block += "    Drive B: cleaned " + CountText(stats.count_b) + " Times";
  return block;
}

Viewer::Viewer(Services& s, ViewedText viewed) : Form(s.tk, kLayout), s_(s), viewed_(std::move(viewed)) {
  Ctl("cmdExit").on_click = [this](Control&) { Unload(); };
  Ctl("cmdPrint").on_click = [this](Control&) { PrintViewer(s_, *this, viewed_.name); };
  Control& txt = Ctl("txtViewer");
  // Esc closes only from the text box; no typed character may reach the text.
  txt.on_key_press = [this](Control&, int& ch) {
    if (ch == key::kEscape) Unload();
    ch = 0;
  };
  // Shift alone would select text or paste with Shift+Ins.
  txt.on_key_down = [](Control&, int& code, int& shift_state) {
    if (shift_state == shift::kShift) code = 0;
  };
}

// The text box stays as wide as the window when the terminal changes size; it keeps its own
// scroll position in range.
void Viewer::Resized() { Ctl("txtViewer").SetWidth(self().InnerWidth()); }

void Viewer::Load() {
  Control& txt = Ctl("txtViewer");
  txt.SetTop(0);
  txt.SetLeft(0);
  txt.SetWidth(self().InnerWidth());
  txt.SetText(viewed_.text);
  if (viewed_.name != kLogFile) {
    self().SetCaption("Help Viewer");
    Ctl("cmdExit").SetCaption("E&xit Help");
    Ctl("cmdPrint").SetCaption("&Print Help");
    return;
  }
  self().SetCaption("Useage Log Viewer");
  Ctl("cmdExit").SetCaption("E&xit Log");
  Ctl("cmdPrint").SetCaption("&Print Log");
  txt.SetText(txt.Text() + StatisticsBlock(viewed_.stats, viewed_.drive_count, s_.Today()));
}

void ShowViewer(Services& s, ViewedText viewed) {
  Viewer viewer(s, std::move(viewed));
  viewer.ShowModal();
}

}  // namespace hs
