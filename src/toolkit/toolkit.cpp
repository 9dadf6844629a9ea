#include "toolkit/toolkit.h"

#include <algorithm>
#include <csignal>
#include <utility>

#include "platform/terminal/input.h"
#include "toolkit/paint.h"
#include "toolkit/menu.h"

namespace hs {

Toolkit::Toolkit(Display& display) : display_(display), menus_(std::make_unique<Menus>()) {
  static constexpr int kDefaults[scheme::kCount] = {
      0,   // unused
      0,   // desktop
      0, 0, 0, 0, 0, 0,
      0,   // menu text
      7,   // menu background
      4,   // menu access letters
      15,  // selected menu entry text
      0,   // selected menu entry background
      4,   // button access letters
      15,  // focused button text
      1,   // focused button background
      3,   // active title background
      15,  // active title text
      8,   // disabled
      15,  // selected text
      1,   // selected text background
      14,  // access letter on a focused button
  };
  std::copy(std::begin(kDefaults), std::end(kDefaults), scheme_);
  Size s = display_.GetSize();
  screen_size_ = Size{std::max(kMinScreen.rows, s.rows), std::max(kMinScreen.cols, s.cols)};
  display_.SetRepaint([this] { Repaint(); });
  display_.SetResized([this] {
    Resized();
    Repaint();
  });
}

Toolkit::~Toolkit() {
  display_.SetRepaint(nullptr);
  display_.SetResized(nullptr);
}

void Toolkit::SetScheme(int entry, int color) {
  if (entry <= 0 || entry >= scheme::kCount) return;
  scheme_[entry] = color & 15;
  all_damaged_ = true;
}

int Toolkit::Scheme(int entry) const {
  if (entry <= 0 || entry >= scheme::kCount) return 0;
  return scheme_[entry];
}

void Toolkit::Attach(Form& f) {
  if (std::find(forms_.begin(), forms_.end(), &f) == forms_.end()) forms_.push_back(&f);
  all_damaged_ = true;
}

void Toolkit::Detach(Form& f) {
  if (menus_->state().form == &f) menus_->Close();
  if (mouse_down_ && &mouse_down_->form() == &f) mouse_down_ = nullptr;
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &f), forms_.end());
  all_damaged_ = true;
}

void Toolkit::Bell() { display_.Bell(); }

void Toolkit::CheckInterrupt() {
  if (!pending_signal) return;
  if (int sig = pending_signal()) throw Interrupted{sig};
}

void Toolkit::Damage(const Rect& area) {
  if (all_damaged_) return;
  Rect a = area.Intersect(Rect{0, 0, screen_size_.rows, screen_size_.cols});
  if (a.Empty()) return;
  // Overlapping areas merge, so no cell is composed twice.
  for (std::size_t i = 0; i < damage_.size();) {
    const Rect& d = damage_[i];
    if (d.Intersect(a).Empty()) {
      ++i;
      continue;
    }
    const int top = std::min(a.top, d.top), left = std::min(a.left, d.left);
    a = Rect{top, left, std::max(a.top + a.height, d.top + d.height) - top,
             std::max(a.left + a.width, d.left + d.width) - left};
    damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(i));
    i = 0;
  }
  damage_.push_back(a);
  // Many scattered changes: one whole composition costs less than their bookkeeping.
  if (damage_.size() > 16) {
    damage_.clear();
    all_damaged_ = true;
  }
}

void Toolkit::Repaint() {
  if (!all_damaged_ && damage_.empty()) return;
  Compose();
}

void Toolkit::Compose() {
  const Cell desktop{' ', 7, static_cast<std::uint8_t>(scheme_[scheme::kDesktop])};
  // The working lists keep their room from one composition to the next, so that a second's
  // update allocates nothing.
  std::vector<Rect>& areas = scratch_.areas;
  areas.clear();
  if (all_damaged_ || grid_.size() != screen_size_) {
    grid_.Resize(screen_size_.rows, screen_size_.cols, desktop);
    areas.push_back(Rect{0, 0, screen_size_.rows, screen_size_.cols});
  } else {
    areas.swap(damage_);
    for (const Rect& a : areas) {
      grid_.Fill(a.top, a.left, a.height, a.width, desktop);
      grid_.Damage(a.top, a.left, a.height, a.width);
    }
  }
  all_damaged_ = false;
  damage_.clear();
  std::optional<CursorPos> cursor;
  Form* top = TopForm();
  std::vector<Painter>& painters = scratch_.painters;
  std::vector<std::size_t>& lowest = scratch_.lowest;  // by area: the lowest form that shows there
  painters.clear();
  lowest.clear();
  painters.reserve(areas.size());
  for (const Rect& a : areas) {
    painters.emplace_back(*this, grid_, a);
    // A form fills its bounds, so nothing under the topmost form that covers the area shows.
    std::size_t i = forms_.size();
    while (i > 0 && !Layout::Bounds(forms_[i - 1]->self()).Covers(painters.back().Screen())) --i;
    lowest.push_back(i > 0 ? i - 1 : 0);
  }
  std::vector<Painter*>& showing = scratch_.showing;
  for (std::size_t i = 0; i < forms_.size(); ++i) {
    showing.clear();
    for (std::size_t k = 0; k < painters.size(); ++k)
      if (lowest[k] <= i) {
        painters[k].cursor.reset();
        showing.push_back(&painters[k]);
      }
    if (!showing.empty()) Painter::PaintForm(*forms_[i], forms_[i] == top, menus_->state(), showing);
  }
  if (!painters.empty()) cursor = painters.back().cursor;
  if (menus_->open()) {
    for (Painter& p : painters) PaintDropDown(p, menus_->state());
    cursor.reset();
  }
  display_.Present(grid_, cursor);
  grid_.ClearDamage();
}

void Toolkit::WaitUntilUnloaded(Form& f) {
  while (f.loaded()) {
    CheckInterrupt();
    Repaint();
    Dispatch(display_.Wait(std::nullopt));
  }
}

void Toolkit::Run() {
  while (!forms_.empty()) {
    CheckInterrupt();
    Repaint();
    Dispatch(display_.Wait(std::nullopt));
  }
}

void Toolkit::DoEvents() {
  CheckInterrupt();
  Repaint();
  for (;;) {
    InputEvent e = display_.Wait(std::chrono::milliseconds(0));
    if (e.type == InputEvent::Type::kNone) break;
    Dispatch(e);
  }
  Repaint();
}

void Toolkit::Resized() {
  Size s = display_.GetSize();
  screen_size_ = Size{std::max(kMinScreen.rows, s.rows), std::max(kMinScreen.cols, s.cols)};
  // Every window keeps its own rule: centred ones centre again, maximized ones fill the screen.
  for (Form* f : forms_) f->Place(screen_size_);
  all_damaged_ = true;
}

void Toolkit::Dispatch(const InputEvent& e) {
  switch (e.type) {
    case InputEvent::Type::kInterrupt:
      throw Interrupted{e.signal};
    case InputEvent::Type::kEnd:
      throw Interrupted{SIGHUP};
    case InputEvent::Type::kResize:
      Resized();
      return;
    case InputEvent::Type::kKey:
      if (Form* f = TopForm()) HandleKey(*f, e);
      return;
    case InputEvent::Type::kMouse:
      if (Form* f = TopForm()) HandleMouse(*f, e);
      return;
    case InputEvent::Type::kNone:
      return;
  }
}

void Toolkit::HandleKey(Form& f, InputEvent e) {
  if (e.code == key::kUntypable) {
    Bell();  // a character that would be lost is not dropped without a sound
    return;
  }
  if (e.meta_letter) {
    // Where a text box takes letters, an 8-bit character is the letter typed, never a shortcut.
    const Control* ctl = f.focused();
    if (menus_->open() || !ctl || ctl->kind() != Kind::kTextBox) {
      e = e.AsAlt();
    } else if (e.ch == 0) {
      Bell();  // a letter the field cannot hold
      return;
    }
  }
  if (menus_->open() && menus_->Key(f, e)) return;
  int code = e.code, sh = e.shift;
  if (menus_->FormKey(f, e)) return;
  if (sh & shift::kAlt) {
    for (auto& c : f.controls())
      if (c->kind() == Kind::kButton && c->Usable() && c->AccessKey() == code) {
        f.SetFocus(*c);
        c->Click();
        return;
      }
  }
  if (code == key::kTab && !(sh & (shift::kAlt | shift::kCtrl))) {
    f.FocusNext((sh & shift::kShift) != 0);
    return;
  }
  Control* ctl = f.focused();
  if (ctl && ctl->on_key_down) {
    ctl->on_key_down(*ctl, code, sh);
    if (code == 0) return;
    if (!f.loaded() || f.focused() != ctl) return;
  }
  int ch = (sh & (shift::kAlt | shift::kCtrl)) ? 0 : e.ch;
  if (ch && ctl && ctl->on_key_press) {
    ctl->on_key_press(*ctl, ch);
    if (ch == 0) return;
    if (!f.loaded() || f.focused() != ctl) return;
  }
  if (ctl) ctl->Key(code, sh, ch);
}

void Toolkit::HandleMouse(Form& f, const InputEvent& e) {
  if (menus_->Mouse(f, e)) return;
  // Find the topmost usable control under the pointer; later rows lie above earlier ones.
  Control* hit = nullptr;
  for (auto it = f.controls().rbegin(); it != f.controls().rend(); ++it) {
    Control& c = **it;
    if (c.Placed() && c.Shown() && Layout::Visible(c).Contains(e.row, e.col)) {
      hit = &c;
      break;
    }
  }
  if (e.button == MouseButton::kWheelUp || e.button == MouseButton::kWheelDown) {
    int dir = e.button == MouseButton::kWheelUp ? -1 : 1;
    // The control under the pointer if it scrolls, else the focused one.
    if (hit && hit->Usable() && hit->Wheel(dir)) return;
    if (Control* focused = f.focused(); focused && focused != hit && focused->Usable()) focused->Wheel(dir);
    return;
  }
  if (e.button != MouseButton::kLeft) return;
  if (e.pressed) {
    mouse_down_ = nullptr;
    if (!hit || !hit->Usable()) return;
    if (hit->TakesFocus()) f.SetFocus(*hit);
    if (hit->Press(e.row, e.col)) mouse_down_ = hit;
    return;
  }
  // Release: a button is pressed when the pointer is still on it.
  Control* down = std::exchange(mouse_down_, nullptr);
  if (down && hit == down && hit->Usable()) hit->Click();
}

}  // namespace hs
