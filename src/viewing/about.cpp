// The About window.
#include "viewing/about.h"

#include "platform/terminal/input.h"
#include "app/retry.h"

namespace hs {

namespace {

// Builds a small modal window from a description table: the constructor wires the button, Load
// fills in the long text, and ShowAbout blocks until either handler unloads the form. Names here
// must match the strings passed to Ctl. The form's centring rule replaces its listed position on
// loading: on an 80-column screen, width 56 gives column (80 - 56) / 2 = 12, not 13.
const ControlSpec kLayout[] = {
    // kind           name           idx container top left  h   w  caption                                                 fg  bg  flags
    {Kind::kForm,   "About",        -1, nullptr,    3, 13, 19, 56, "About",                                                  0,  7, "center=even"},
    {Kind::kLabel,  "lblBanner",    -1, "About",    1,  0,  1, 54, "Quillworks  Headsweep v1.0",                             4,  7, "align=center tab=0"},
    {Kind::kLabel,  "lblCrAuthor",  -1, "About",    2,  0,  1, 54, "Headsweep v1.0 (c) 2026 Headsweep developers, MIT",     14,  7, "align=center tab=2"},
    {Kind::kLabel,  "lblCrRuntime", -1, "About",    3,  0,  1, 54, "GNU libc and libstdc++ (c) Free Software Foundation.",   0,  7, "align=center tab=8"},
    {Kind::kButton, "cmdOk",        -1, "About",    5, 19,  3, 15, "&OK",                                                   -1,  7, "tab=1"},
    {Kind::kLabel,  "lblSupport",   -1, "About",    8,  2,  7, 50, "",                                                       1,  7, "border=single align=left tab=3"},
    {Kind::kLabel,  "lblCS",        -1, "About",   15, 12,  1, 15, "Manual page:",                                           0,  7, "align=left tab=4"},
    {Kind::kLabel,  "lblAo",        -1, "About",   16, 12,  1, 15, "See section:",                                           0,  7, "align=left tab=5"},
    {Kind::kLabel,  "lblCServe",    -1, "About",   15, 28,  1, 15, "hdsweep(1)",                                            15,  7, "align=left tab=6"},
    {Kind::kLabel,  "lblAOL",       -1, "About",   16, 28,  1, 15, "REPORTING BUGS",                                        15,  7, "align=left tab=7"},
};

}  // namespace

// The handlers capture this, which stays valid because a Form cannot be copied and owns the
// controls that hold them.
About::About(Toolkit& tk) : Form(tk, kLayout) {
  Ctl("cmdOk").on_click = [this](Control&) { Unload(); };
  // Esc is handled on the button because every other control in the table is a label.
  Ctl("cmdOk").on_key_press = [this](Control&, int& ch) {
    if (ch == key::kEscape) Unload();
  };
}

// Runs after the form is placed and before it is shown. The text is five lines of at most 47
// characters, sized for the bordered 7 by 50 label; longer wording needs a larger label in
// kLayout.
void About::Load() {
  self().SetCaption("About");
  // Only what a user can act on: the manual says where reports go, and names the authors.
  Ctl("lblSupport")
      .SetCaption(JoinLines({"  Questions, comments and fault reports about",
                             "  Headsweep are welcome. The manual page says",
                             "  where to send them, and names the authors and",
                             "  the licence. From a shell, type:",
                             "      man hdsweep"}));
}

// The form can live on the stack because ShowModal returns only after it has been unloaded.
void ShowAbout(Toolkit& tk) {
  About about(tk);
  about.ShowModal();
}

}  // namespace hs
