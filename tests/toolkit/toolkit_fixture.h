#pragma once
// A form with every kind of control on a headless screen, its clicks noted in a log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/headless_display.h"
#include "toolkit/toolkit.h"

namespace hs {

// A form using every kind of control, laid out like the windows of the program.
inline const ControlSpec kDemo[] = {
    // kind          name        idx container  top left  h   w  caption          fg  bg  flags
    {Kind::kForm,    "Demo",     -1, nullptr,     2, 10, 20, 50, "Demo Window",     0,  7, ""},
    {Kind::kMenu,    "MenuFile", -1, "Demo",      0,  0,  0,  0, "&File",          -1, -1, ""},
    {Kind::kMenuItem,"MnuOpen",  -1, "MenuFile",  0,  0,  0,  0, "&Open",          -1, -1, "shortcut=F2"},
    {Kind::kMenuItem,"MnuGone",  -1, "MenuFile",  0,  0,  0,  0, "&Gone",          -1, -1, "hidden"},
    {Kind::kMenuItem,"MnuQuit",  -1, "MenuFile",  0,  0,  0,  0, "&Quit",          -1, -1, "shortcut=F10"},
    {Kind::kMenu,    "MenuHelp", -1, "Demo",      0,  0,  0,  0, "&Help",          -1, -1, ""},
    {Kind::kMenuItem,"MnuAbout", -1, "MenuHelp",  0,  0,  0,  0, "&About",         -1, -1, ""},
    {Kind::kFrame,   "Frame1",   -1, "Demo",      0,  1,  6, 46, "Group",           0,  7, ""},
    {Kind::kButton,  "cmdGo",     0, "Frame1",    0,  1,  3, 12, "&Go",            -1,  7, "tab=1"},
    {Kind::kButton,  "cmdGo",     1, "Frame1",    0, 14,  3, 12, "&Stop",          -1,  7, "tab=2"},
    {Kind::kLabel,   "lblBox",   -1, "Frame1",    0, 28,  3, 10, "Hi",              5,  7, "border=single align=center"},
    {Kind::kTextBox, "txtName",  -1, "Demo",      7,  1,  3, 20, "Routine",         0,  7, "border=single tab=3"},
    {Kind::kVScroll, "VScroll1", -1, "Demo",      7, 30,  3,  1, "",               -1, -1, "tab=4 min=1 max=30 value=30 small=1 large=1"},
    {Kind::kLabel,   "lblKeys",  -1, "Demo",     16,  0,  1, 48, "centred keys",    0,  9, "align=center"},
    {Kind::kButton,  "cmdHidden",-1, "Demo",     20, 60,  3, 10, "Dummy",          -1,  7, "tab=0"},
};

struct ToolkitTest : ::testing::Test {
  HeadlessDisplay display;
  Toolkit tk{display};
  std::vector<std::string> log;

  void Wire(Form& f) {
    for (auto& c : f.controls()) {
      Control* p = c.get();
      p->on_click = [this, p](Control&) { log.push_back("click " + p->name() + (p->index() >= 0 ? std::to_string(p->index()) : "")); };
    }
    f.Ctl("MnuQuit").on_click = [this, &f](Control&) {
      log.push_back("quit");
      f.Unload();
    };
  }
  const Cell& At(int r, int c) { return display.grid().at(r, c); }
};

}  // namespace hs
