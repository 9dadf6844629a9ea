#pragma once
// The menu bar of a form, its drop-down menus and their items: geometry, keys, mouse, painting.
#include <vector>

#include "toolkit/paint.h"

namespace hs {

class MenuTitle final : public Control {
 public:
  using Control::Control;
  bool Placed() const override { return false; }
};

class MenuItem final : public Control {
 public:
  using Control::Control;
  int shortcut() const { return shortcut_; }  // key code, or 0
  bool Placed() const override { return false; }

 private:
  bool ApplyFlag(const std::string& key, const std::string& value) override;
  int shortcut_ = 0;
};

// Which drop-down is open, and which of its items is highlighted.
struct MenuState {
  Form* form = nullptr;  // nullptr: none is open
  int title = -1;
  int item = -1;
  bool IsOpen(const Form& f, const Control& title_ctl) const;
};

class Menus {
 public:
  const MenuState& state() const { return state_; }
  bool open() const { return state_.form != nullptr; }
  void Open(Form& f, int title);
  void Close();
  // Keys while a drop-down of f is open; false passes the key on to the form.
  bool Key(Form& f, const InputEvent& e);
  // Alt+letter of a title, or a shortcut key; true when it was one.
  bool FormKey(Form& f, const InputEvent& e);
  // Mouse over f's menu bar, or anywhere while its drop-down is open; true when handled.
  bool Mouse(Form& f, const InputEvent& e);

 private:
  void Choose(Control& item);
  void Step(const std::vector<Control*>& items, int dir);
  MenuState state_;
};

// Index of the menu bar title at a screen cell, or -1.
int TitleAt(const Form& f, int row, int col);
// Draws the menu bar of a form, then the open drop-down over everything.
void PaintMenuBar(Painter& p, const Form& f, const MenuState& s);
void PaintDropDown(Painter& p, const MenuState& s);

}  // namespace hs
