#include "toolkit/toolkit.h"

#include <algorithm>
#include <csignal>

#include "toolkit/layout.h"

namespace hs {

Toolkit::Toolkit(Display& display) : display_(display) {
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
}

Toolkit::~Toolkit() {
  display_.SetRepaint(nullptr);
}

void Toolkit::SetScheme(int entry, int color) {
  if (entry <= 0 || entry >= scheme::kCount) return;
  scheme_[entry] = color & 15;
  dirty_ = true;
}

int Toolkit::Scheme(int entry) const {
  if (entry <= 0 || entry >= scheme::kCount) return 0;
  return scheme_[entry];
}

void Toolkit::Attach(Form& f) {
  if (std::find(forms_.begin(), forms_.end(), &f) == forms_.end()) forms_.push_back(&f);
  dirty_ = true;
}

void Toolkit::Detach(Form& f) {
  if (menu_form_ == &f) CloseMenu();
  if (mouse_down_ && &mouse_down_->form() == &f) mouse_down_ = nullptr;
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &f), forms_.end());
  dirty_ = true;
}

void Toolkit::Bell() { display_.Bell(); }

void Toolkit::CheckInterrupt() {
  if (!pending_signal) return;
  if (int sig = pending_signal()) throw Interrupted{sig};
}

void Toolkit::Repaint() {
  if (!dirty_) return;
  dirty_ = false;
  Compose();
}

void Toolkit::Compose() {
  grid_.Resize(screen_size_.rows, screen_size_.cols, Cell{' ', 7, static_cast<std::uint8_t>(scheme_[scheme::kDesktop])});
  Painter p(*this, grid_);
  Form* top = TopForm();
  for (Form* f : forms_) {
    p.cursor.reset();
    p.PaintForm(*f, f == top);
  }
  std::optional<CursorPos> cursor = p.cursor;
  if (menu_form_) {
    p.PaintDropDown();
    cursor.reset();
  }
  display_.Present(grid_, cursor);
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
  dirty_ = true;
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

namespace {

Control* FindShortcut(Form& f, int code) {
  for (auto& c : f.controls())
    if (c->kind() == Kind::kMenuItem && c->Shortcut() == code && c->Usable()) return c.get();
  return nullptr;
}

bool IsLetterOrDigit(int code) { return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'); }

}  // namespace

void Toolkit::ChooseMenuItem(Control& item) {
  CloseMenu();
  item.Click();
}

void Toolkit::OpenMenu(Form& f, int title, bool) {
  menu_form_ = &f;
  menu_title_ = title;
  menu_item_ = -1;
  auto items = f.MenuItems(*f.MenuTitles()[static_cast<std::size_t>(title)]);
  for (int i = 0; i < static_cast<int>(items.size()); ++i)
    if (items[static_cast<std::size_t>(i)]->Enabled()) {
      menu_item_ = i;
      break;
    }
  dirty_ = true;
}

void Toolkit::CloseMenu() {
  if (!menu_form_) return;
  menu_form_ = nullptr;
  menu_title_ = -1;
  menu_item_ = -1;
  dirty_ = true;
}

bool Toolkit::MenuKey(Form& f, const InputEvent& e) {
  auto titles = f.MenuTitles();
  if (menu_title_ < 0 || menu_title_ >= static_cast<int>(titles.size())) {
    CloseMenu();
    return false;
  }
  auto items = f.MenuItems(*titles[static_cast<std::size_t>(menu_title_)]);
  int n = static_cast<int>(items.size());
  auto step = [&](int dir) {
    for (int k = 1; k <= n; ++k) {
      int i = ((menu_item_ < 0 ? (dir > 0 ? -1 : 0) : menu_item_) + dir * k + n * 4) % n;
      if (items[static_cast<std::size_t>(i)]->Enabled()) {
        menu_item_ = i;
        break;
      }
    }
    dirty_ = true;
  };
  int nt = static_cast<int>(titles.size());
  if (e.shift & shift::kAlt) {
    for (int i = 0; i < nt; ++i)
      if (titles[static_cast<std::size_t>(i)]->AccessKey() == e.code) {
        OpenMenu(f, i, true);
        return true;
      }
    CloseMenu();
    return false;
  }
  switch (e.code) {
    case key::kEscape:
      CloseMenu();
      return true;
    case key::kLeft:
      OpenMenu(f, (menu_title_ - 1 + nt) % nt, true);
      return true;
    case key::kRight:
      OpenMenu(f, (menu_title_ + 1) % nt, true);
      return true;
    case key::kUp:
      if (n) step(-1);
      return true;
    case key::kDown:
      if (n) step(1);
      return true;
    case key::kEnter:
      if (menu_item_ >= 0 && menu_item_ < n && items[static_cast<std::size_t>(menu_item_)]->Enabled())
        ChooseMenuItem(*items[static_cast<std::size_t>(menu_item_)]);
      return true;
    default:
      break;
  }
  if (e.code >= key::kF1 && e.code <= key::kF10) {
    CloseMenu();
    return false;
  }
  if (e.ch) {
    int up = InputEvent::ToUpper(static_cast<char>(e.ch));
    for (Control* it : items)
      if (it->Enabled() && it->AccessKey() == up) {
        ChooseMenuItem(*it);
        return true;
      }
  }
  return true;  // the open menu swallows other keys
}

void Toolkit::HandleKey(Form& f, InputEvent e) {
  if (menu_form_ && menu_form_ != &f) CloseMenu();
  if (menu_form_ == &f && MenuKey(f, e)) return;
  int code = e.code, sh = e.shift;
  if (sh == 0 && code >= key::kF1 && code <= key::kF10) {
    if (Control* item = FindShortcut(f, code)) {
      item->Click();
      return;
    }
  }
  if ((sh & shift::kAlt) && IsLetterOrDigit(code)) {
    auto titles = f.MenuTitles();
    for (int i = 0; i < static_cast<int>(titles.size()); ++i)
      if (titles[static_cast<std::size_t>(i)]->Enabled() && titles[static_cast<std::size_t>(i)]->AccessKey() == code) {
        OpenMenu(f, i, true);
        return;
      }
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
  if (e.ch && !(sh & (shift::kAlt | shift::kCtrl))) {
    int ch = e.ch;
    if (ctl && ctl->on_key_press) {
      ctl->on_key_press(*ctl, ch);
      if (ch == 0) return;
      if (!f.loaded() || f.focused() != ctl) return;
    }
    if (!ctl) return;
    if (ctl->kind() == Kind::kButton && (ch == key::kEnter || ch == key::kSpace)) ctl->Click();
    else if (ctl->kind() == Kind::kTextBox) ctl->TextBoxKey(code, sh, ch);
    return;
  }
  if (!ctl) return;
  switch (ctl->kind()) {
    case Kind::kTextBox:
      ctl->TextBoxKey(code, sh, 0);
      break;
    case Kind::kVScroll:
      if (code == key::kUp) ctl->SetValue(ctl->Value() - ctl->SmallChange());
      else if (code == key::kDown) ctl->SetValue(ctl->Value() + ctl->SmallChange());
      else if (code == key::kPageUp) ctl->SetValue(ctl->Value() - ctl->LargeChange());
      else if (code == key::kPageDown) ctl->SetValue(ctl->Value() + ctl->LargeChange());
      break;
    case Kind::kButton:
      if (code == key::kRight || code == key::kDown) f.FocusNext(false);
      else if (code == key::kLeft || code == key::kUp) f.FocusNext(true);
      break;
    default:
      break;
  }
}

bool Toolkit::MenuMouse(Form& f, const InputEvent& e) {
  if (e.button != MouseButton::kLeft) return true;
  auto titles = f.MenuTitles();
  auto spans = Layout::MenuBar(f);
  int bar_row = f.InteriorTop() - 1;
  if (menu_title_ >= 0 && menu_title_ < static_cast<int>(titles.size())) {
    Control& title = *titles[static_cast<std::size_t>(menu_title_)];
    Rect dd = Layout::DropDown(f, title, spans[static_cast<std::size_t>(menu_title_)].col + 1);
    auto items = f.MenuItems(title);
    if (dd.Contains(e.row, e.col)) {
      int i = e.row - dd.top - 1;
      if (i >= 0 && i < static_cast<int>(items.size())) {
        menu_item_ = i;
        dirty_ = true;
        if (!e.pressed && items[static_cast<std::size_t>(i)]->Enabled()) ChooseMenuItem(*items[static_cast<std::size_t>(i)]);
      }
      return true;
    }
  }
  if (e.row == bar_row) {
    for (int i = 0; i < static_cast<int>(spans.size()); ++i)
      if (e.col >= spans[static_cast<std::size_t>(i)].col && e.col < spans[static_cast<std::size_t>(i)].col + spans[static_cast<std::size_t>(i)].width) {
        if (e.pressed) {
          if (i == menu_title_) CloseMenu();
          else OpenMenu(f, i, false);
        }
        return true;
      }
  }
  if (e.pressed) CloseMenu();
  return true;
}

void Toolkit::HandleMouse(Form& f, const InputEvent& e) {
  if (menu_form_ == &f) {
    MenuMouse(f, e);
    return;
  }
  if (menu_form_) CloseMenu();
  // Find the topmost usable control under the pointer; later rows lie above earlier ones.
  Control* hit = nullptr;
  for (auto it = f.controls().rbegin(); it != f.controls().rend(); ++it) {
    Control& c = **it;
    if (c.kind() == Kind::kForm || c.kind() == Kind::kMenu || c.kind() == Kind::kMenuItem) continue;
    if (!c.Shown()) continue;
    if (Layout::Visible(c).Contains(e.row, e.col)) {
      hit = &c;
      break;
    }
  }
  if (e.button == MouseButton::kWheelUp || e.button == MouseButton::kWheelDown) {
    int dir = e.button == MouseButton::kWheelUp ? -1 : 1;
    Control* target = (hit && (hit->kind() == Kind::kTextBox || hit->kind() == Kind::kVScroll)) ? hit : f.focused();
    if (!target || !target->Usable()) return;
    if (target->kind() == Kind::kTextBox && target->Multiline()) target->ScrollBy(3 * dir);
    else if (target->kind() == Kind::kVScroll) target->SetValue(target->Value() + dir * target->SmallChange());
    return;
  }
  if (e.button != MouseButton::kLeft) return;
  if (e.pressed) {
    mouse_down_ = nullptr;
    if (f.HasMenuBar() && e.row == f.InteriorTop() - 1) {
      auto spans = Layout::MenuBar(f);
      for (int i = 0; i < static_cast<int>(spans.size()); ++i)
        if (e.col >= spans[static_cast<std::size_t>(i)].col && e.col < spans[static_cast<std::size_t>(i)].col + spans[static_cast<std::size_t>(i)].width &&
            spans[static_cast<std::size_t>(i)].title->Enabled())
          OpenMenu(f, i, false);
      return;
    }
    if (!hit || !hit->Usable()) return;
    if (hit->TakesFocus()) f.SetFocus(*hit);
    Rect b = Layout::Bounds(*hit);
    if (hit->kind() == Kind::kButton) {
      mouse_down_ = hit;
    } else if (hit->kind() == Kind::kVScroll) {
      int rel = e.row - b.top;
      int track = b.height - 2;
      int span = std::abs(hit->Max() - hit->Min());
      int thumb = span == 0 || track <= 0 ? 0 : (std::abs(hit->Value() - hit->Min()) * (track - 1) + span / 2) / span;
      if (rel == 0) hit->SetValue(hit->Value() - hit->SmallChange());
      else if (rel == b.height - 1) hit->SetValue(hit->Value() + hit->SmallChange());
      else if (rel - 1 < thumb) hit->SetValue(hit->Value() - hit->LargeChange());
      else if (rel - 1 > thumb) hit->SetValue(hit->Value() + hit->LargeChange());
    } else if (hit->kind() == Kind::kTextBox) {
      int in_top = b.top + (hit->border() != Border::kNone ? 1 : 0);
      int in_left = b.left + (hit->border() != Border::kNone ? 1 : 0);
      if (hit->Multiline() && hit->HasScrollBar() && e.col == in_left + hit->text_cols()) {
        int rows = hit->InnerHeight();
        if (e.row == in_top) hit->ScrollBy(-1);
        else if (e.row == in_top + rows - 1) hit->ScrollBy(1);
        else if (e.row - in_top < rows / 2) hit->ScrollBy(-rows);
        else hit->ScrollBy(rows);
      } else if (!hit->Multiline()) {
        hit->SetSelStart(hit->scroll_left_ + std::max(0, e.col - in_left));
      }
    }
    return;
  }
  // Release: a button is pressed when the pointer is still on it.
  if (mouse_down_ && hit == mouse_down_ && hit->Usable()) {
    mouse_down_ = nullptr;
    hit->Click();
    return;
  }
  mouse_down_ = nullptr;
}

// ---- message window ----

int Toolkit::MessageBox(const std::string& text, Buttons buttons, const std::string& title) {
  std::vector<std::string> lines = SplitLines(text);
  int text_w = 0;
  for (auto& l : lines) text_w = std::max(text_w, static_cast<int>(l.size()));
  struct B {
    const char* caption;
    int answer;
  };
  std::vector<B> bs;
  if (buttons == Buttons::kOk) bs = {{"&OK", answer::kOk}};
  else if (buttons == Buttons::kOkCancel) bs = {{"&OK", answer::kOk}, {"&Cancel", answer::kCancel}};
  else bs = {{"&Retry", answer::kRetry}, {"&Cancel", answer::kCancel}};
  int esc_answer = buttons == Buttons::kOk ? answer::kOk : answer::kCancel;
  const int bw = 12, gap = 3;
  int buttons_w = static_cast<int>(bs.size()) * bw + (static_cast<int>(bs.size()) - 1) * gap;
  int inner_w = std::max({text_w + 4, buttons_w + 4, static_cast<int>(title.size()) + 6, 30});
  int text_h = static_cast<int>(lines.size());
  int inner_h = 1 + text_h + 1 + 3;
  int width = std::min(inner_w + 2, screen_size_.cols);
  int height = std::min(inner_h + 2, screen_size_.rows);
  std::vector<std::string> captions;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < bs.size(); ++i) names.push_back("cmdButton" + std::to_string(i));
  std::vector<ControlSpec> specs;
  specs.push_back({Kind::kForm, "MessageBox", -1, nullptr, 0, 0, height, width, title.c_str(), 0, 7, "center"});
  specs.push_back({Kind::kLabel, "lblText", -1, "MessageBox", 1, 2, text_h, inner_w - 4, text.c_str(), 0, 7, ""});
  int left = (inner_w - buttons_w) / 2;
  for (std::size_t i = 0; i < bs.size(); ++i)
    specs.push_back({Kind::kButton, names[i].c_str(), -1, "MessageBox", text_h + 2, left + static_cast<int>(i) * (bw + gap), 3,
                     bw, bs[i].caption, 0, 7, ""});
  int result = esc_answer;
  Form box(*this, specs);
  for (std::size_t i = 0; i < bs.size(); ++i) {
    Control& b = box.Ctl(names[i]);
    int ans = bs[i].answer;
    b.on_click = [&result, &box, ans](Control&) {
      result = ans;
      box.Unload();
    };
    b.on_key_press = [&result, &box, esc_answer](Control&, int& ch) {
      if (ch == key::kEscape) {
        result = esc_answer;
        ch = 0;
        box.Unload();
      }
    };
  }
  box.on_load = [&](Form& f) { f.SetFocus(f.Ctl(names[0])); };
  box.ShowModal();
  return result;
}

}  // namespace hs
