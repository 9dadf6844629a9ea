#pragma once
// The plain kinds of control: the form's own row, frames, labels and buttons.
#include <memory>

#include "toolkit/toolkit.h"

namespace hs {

// Builds the control of the row's kind and reads its flags.
std::unique_ptr<Control> MakeControl(Form& form, const ControlSpec& spec);

// The form's own row: border, title and how the form places itself on the screen.
class Window final : public Control {
 public:
  Window(Form& form, const ControlSpec& spec);
  bool maximized() const { return maximized_; }
  Centring centring() const { return centring_; }
  bool Placed() const override { return false; }
  // Paints border, title bar and background; the menu bar and controls follow.
  void Paint(Painter& p, bool active) const override;

 private:
  bool ApplyFlag(const std::string& key, const std::string& value) override;
  bool maximized_ = false;
  Centring centring_ = Centring::kNone;
};

class Frame final : public Control {
 public:
  Frame(Form& form, const ControlSpec& spec) : Control(form, spec) { border_ = Border::kSingle; }
  bool Opaque() const override { return true; }
  void Paint(Painter& p, bool focused) const override;
};

class Label final : public Control {
 public:
  using Control::Control;
  bool Opaque() const override { return true; }
  void Paint(Painter& p, bool focused) const override;

 private:
  bool ApplyFlag(const std::string& key, const std::string& value) override;
  Align align_ = Align::kLeft;
};

class Button final : public Control {
 public:
  using Control::Control;
  bool TakesFocus() const override { return true; }
  bool Opaque() const override { return true; }
  void Paint(Painter& p, bool focused) const override;
  void Key(int code, int shift, int ch) override;
  bool Press(int, int) override { return true; }  // clicked on release, if still over it
};

// Reads border=none|single|double; false for another value.
bool ParseBorder(const std::string& value, Border& out);

}  // namespace hs
