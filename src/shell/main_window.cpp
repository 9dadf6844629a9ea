// The program's home window.
#include "shell/main_window.h"

#include <optional>

#include "cleaning/clean_drive.h"
#include "platform/terminal/input.h"
#include "records/formats.h"
#include "records/statistics.h"
#include "app/retry.h"
#include "viewing/about.h"
#include "viewing/view_file.h"

namespace hs {

namespace {

// Containers are named by string and stand above their children in the table. An index of -1 marks
// a control that stands alone, while 0 and 1 tell apart the two drive controls that share a name,
// as Ctl("cmdDrive", i) does. Both drive buttons, both count labels and the menu entry for B start
// hidden, and Load reveals those for the drives it finds. A name changed here must also change in
// the Ctl calls below.
const ControlSpec kLayout[] = {
//  kind             name            idx container   top left  h   w  caption                                           fg  bg  flags
  {Kind::kForm,     "HdSweep",       -1, nullptr,      0,  0, 20, 48, "Headsweep v1.0",                                   0,  7, "center"},
  {Kind::kMenu,     "MenuExit",      -1, "HdSweep",    0,  0,  0,  0, "E&xit",                                           -1, -1, ""},
  {Kind::kMenuItem, "MnuExit",       -1, "MenuExit",   0,  0,  0,  0, "E&xit",                                           -1, -1, "shortcut=F10"},
  {Kind::kMenu,     "MnuClean",      -1, "HdSweep",    0,  0,  0,  0, "&Clean",                                          -1, -1, ""},
  {Kind::kMenuItem, "MnuDrive",       0, "MnuClean",   0,  0,  0,  0, "Drive &A",                                        -1, -1, ""},
  {Kind::kMenuItem, "MnuDrive",       1, "MnuClean",   0,  0,  0,  0, "Drive &B",                                        -1, -1, "hidden"},
  {Kind::kMenu,     "MenuView",      -1, "HdSweep",    0,  0,  0,  0, "&View Log",                                       -1, -1, ""},
  {Kind::kMenuItem, "MnuView",       -1, "MenuView",   0,  0,  0,  0, "&View Log",                                       -1, -1, "shortcut=F2"},
  {Kind::kMenu,     "MenuHelp",      -1, "HdSweep",    0,  0,  0,  0, "&Help",                                           -1, -1, ""},
  {Kind::kMenuItem, "MnuAbout",      -1, "MenuHelp",   0,  0,  0,  0, "&About",                                          -1, -1, ""},
  {Kind::kMenuItem, "MnuHelp",       -1, "MenuHelp",   0,  0,  0,  0, "&Help",                                           -1, -1, "shortcut=F1"},
  {Kind::kFrame,    "Frame1",        -1, "HdSweep",    1,  1,  8, 44, "Available Drives",                                 0,  7, ""},
  {Kind::kButton,   "cmdDrive",       0, "Frame1",     0,  1,  3, 15, "Drive &A",                                        -1,  7, "hidden tab=1"},
  {Kind::kButton,   "cmdDrive",       1, "Frame1",     3,  1,  3, 15, "Drive &B",                                        -1,  7, "hidden tab=2"},
  {Kind::kLabel,    "Label3",        -1, "Frame1",     0, 17,  6, 24, "",                                                 5,  7, "border=single align=left"},
  {Kind::kFrame,    "Frame2",        -1, "HdSweep",    9,  1,  6, 44, "Statistics",                                       0,  7, ""},
  {Kind::kLabel,    "Label1",        -1, "Frame2",     0,  1,  1, 39, "",                                                14,  7, ""},
  {Kind::kLabel,    "Label2",        -1, "Frame2",     1,  1,  1, 39, "",                                                15,  7, ""},
  {Kind::kLabel,    "lblcleaned",     0, "Frame2",     2,  1,  1, 39, "",                                                 1,  7, "hidden"},
  {Kind::kLabel,    "lblcleaned",     1, "Frame2",     3,  1,  1, 39, "",                                                 1,  7, "hidden"},
  {Kind::kLabel,    "Label4",        -1, "HdSweep",   16,  0,  1, 46, "Press F1 for Help / F2 for Log / F10 to Quit",    0,  9, "align=center"},
  {Kind::kButton,   "cmdDummy",      -1, "HdSweep",   20, 76,  3, 15, "Dummy",                                           -1,  7, "tab=0"},
};

}  // namespace

// Form gets the layout first, so the controls exist by the time the body looks them up. The
// handlers capture this, so they depend on the window staying alive and in place, and they take i
// by value because the loop variable is gone when a click arrives.
MainWindow::MainWindow(Services& s) : Form(s.tk, kLayout), s_(s) {
  for (int i = 0; i < 2; ++i) {
    Ctl("cmdDrive", i).on_click = [this, i](Control&) { CleanDrive(i); };
    Ctl("MnuDrive", i).on_click = [this, i](Control&) { CleanDrive(i); };
  }
  Ctl("MnuExit").on_click = [this](Control&) { Exit(); };
  Ctl("MnuView").on_click = [this](Control&) { View(kLogFile); };
  Ctl("MnuHelp").on_click = [this](Control&) { View(kHelpFile); };
  Ctl("MnuAbout").on_click = [this](Control&) { ShowAbout(s_.tk); };
  // The button sits at row 20, column 76, outside the 20 by 48 form, and serves to hold the focus.
  // Escape ends the program through this handler, so it works while this button has the focus.
  Ctl("cmdDummy").on_key_press = [this](Control&, int& ch) {
    if (ch == key::kEscape) Exit();
  };
}

void MainWindow::Load() {
  s_.tk.SetScheme(scheme::kMenuBack, 9);
  s_.tk.SetScheme(scheme::kTitleBack, 1);
  self().SetCaption("Headsweep v1.0");
  // The top two bits of the equipment byte hold the number of floppy drives less one. For 0x41, 65
  // / 64 gives 1, so there are two drives; 0xC1 gives 3 + 1 = 4, which the next line cuts to the
  // two that the layout has controls for.
  const int drives = s_.hw.ReadEquipmentByte() / 64 + 1;
  drive_count_ = drives > 2 ? 2 : drives;
  // Without drive B its count label stays hidden, so the frame, the hint line and the form each
  // give up that one row: 6 to 5, 16 to 15 and 20 to 19.
  if (drive_count_ == 1) {
    Ctl("Frame2").SetHeight(5);
    Ctl("Label4").SetTop(15);
    self().SetHeight(19);
  }
  for (int i = 0; i < drive_count_; ++i) {
    Ctl("cmdDrive", i).SetVisible(true);
    Ctl("lblcleaned", i).SetVisible(true);
    Ctl("MnuDrive", i).SetVisible(true);
  }
  Ctl("Label3").SetCaption(
      JoinLines({"    Push button of", "   desired drive to", "    begin cleaning", "      operation."}));
  // Both halves of the tally start equal, which means no runs are waiting to be recorded:
  // AddOwnRuns adds shown less recorded to the file's counts. If shown later reaches 6 against a
  // recorded 5 and the file meanwhile holds 7, it yields 8.
  const Statistics read = ReadStatistics(s_.files, tally_.shown);
  tally_ = {read, read};
  ShowStatistics();
}

// Captions are set for both drives even when B's label is hidden. Today's date is fetched on each
// call, so it is as fresh as the last load or completed CleanDrive.
void MainWindow::ShowStatistics() {
  const Statistics& shown = tally_.shown;
  Ctl("Label1").SetCaption("Current  Date: " + s_.Today());
  Ctl("Label2").SetCaption("Date Last Run: " + shown.last_run_date);
  Ctl("lblcleaned", 0).SetCaption("Drive A: cleaned " + CountText(shown.count_a) + " Times");
  Ctl("lblcleaned", 1).SetCaption("Drive B: cleaned " + CountText(shown.count_b) + " Times");
}

void MainWindow::CleanDrive(int d) {
  // The hs:: is needed because this method hides the free function of the same name. An empty
  // result leaves the tally and the labels as they were.
  if (const std::optional<Tally> after = hs::CleanDrive(s_, d, tally_)) {
    tally_ = *after;
    ShowStatistics();
  }
  // Done whatever the outcome, since the click may have left the focus on a drive button, where
  // Escape would not reach the handler of cmdDummy.
  SetFocus(Ctl("cmdDummy"));
}

void MainWindow::View(const std::string& name) { ViewFile(s_, name, tally_.shown, drive_count_); }

void MainWindow::Exit() {
  // The program clears the screen once the terminal has been handed back (see exited()).
  exited_ = true;
  // Comes after the flag is set, so exited() already answers true for whatever runs while the
  // window unloads.
  Unload();
}

}  // namespace hs
