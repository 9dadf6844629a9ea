#include <algorithm>
#include <stdexcept>

#include "toolkit/controls.h"

namespace hs {

namespace {

// Which kinds may hold which: menu items sit in menu titles, menu titles in the form, and other
// controls in the form or a frame.
bool MayContain(Kind container, Kind kind) {
  if (kind == Kind::kMenuItem) return container == Kind::kMenu;
  if (kind == Kind::kMenu) return container == Kind::kForm;
  return container == Kind::kForm || container == Kind::kFrame;
}

}  // namespace

Form::Form(Toolkit& tk, std::span<const ControlSpec> layout) : tk_(tk) {
  if (layout.empty() || layout.front().kind != Kind::kForm) throw std::invalid_argument("a form's first row describes the form");
  for (const auto& spec : layout) {
    if (!spec.name || !*spec.name) throw std::invalid_argument("a control without a name");
    if (Find(spec.name, spec.index))
      throw std::invalid_argument("two controls named " + std::string(spec.name) + (spec.index < 0 ? "" : "(" + std::to_string(spec.index) + ")"));
    if (&spec != &layout.front() && spec.kind == Kind::kForm) throw std::invalid_argument(std::string("a second form row ") + spec.name);
    controls_.push_back(MakeControl(*this, spec));
  }
  for (std::size_t i = 1; i < controls_.size(); ++i) {
    Control& c = *controls_[i];
    const char* cname = layout[i].container;
    Control* parent = cname ? Find(cname) : nullptr;
    if (!parent) throw std::invalid_argument("no container " + std::string(cname ? cname : "(none)") + " for " + c.Id());
    if (!MayContain(parent->kind(), c.kind())) throw std::invalid_argument(parent->Id() + " cannot hold " + c.Id());
    c.container_ = parent;
  }
  menu_bar_ = -1;  // rows read so far may have been asked about before their flags were read
  LayoutChanged();
}

Form::~Form() {
  if (loaded_) tk_.Detach(*this);
}

Control* Form::Find(std::string_view name, int index) {
  for (auto& c : controls_)
    if (c->name() == name && c->index() == index) return c.get();
  return nullptr;
}

Control& Form::Ctl(std::string_view name, int index) {
  Control* c = Find(name, index);
  if (!c) throw std::out_of_range("no control " + std::string(name) + (index < 0 ? "" : "(" + std::to_string(index) + ")"));
  return *c;
}

void Form::Invalidate() {
  menu_bar_ = -1;  // a menu title may have been shown or hidden
  LayoutChanged();
  if (loaded_) tk_.Invalidate();
}

bool Form::HasMenuBar() const {
  // Asked for every control's position, so worked out once per change of the form.
  if (menu_bar_ < 0) {
    menu_bar_ = 0;
    for (auto& c : controls_)
      if (c->kind() == Kind::kMenu && c->Visible()) menu_bar_ = 1;
  }
  return menu_bar_ == 1;
}

std::vector<Control*> Form::MenuTitles() const {
  std::vector<Control*> out;
  for (auto& c : controls_)
    if (c->kind() == Kind::kMenu && c->Visible()) out.push_back(c.get());
  return out;
}

std::vector<Control*> Form::MenuItems(const Control& title) const {
  std::vector<Control*> out;
  for (auto& c : controls_)
    if (c->kind() == Kind::kMenuItem && c->container() == &title && c->Visible()) out.push_back(c.get());
  return out;
}

int Form::InteriorTop() const {
  const Control& f = self();
  return f.Top() + (f.border() != Border::kNone ? 1 : 0) + (HasMenuBar() ? 1 : 0);
}

int Form::InteriorLeft() const {
  const Control& f = self();
  return f.Left() + (f.border() != Border::kNone ? 1 : 0);
}

int CentreHalfEven(int screen, int size) {
  int twice = screen - size;  // twice the exact result
  int q = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);  // floor
  if (twice % 2 != 0 && q % 2 != 0) ++q;  // an odd floor means the even neighbour is above
  return q;
}

int Centre(int screen, int size, Centring rule) {
  return rule == Centring::kHalfEven ? CentreHalfEven(screen, size) : (screen - size) / 2;
}

void Form::Place(Size screen) {
  auto& f = static_cast<Window&>(self());
  if (f.centring() != Centring::kNone) {
    f.Move(Centre(screen.rows, f.Height(), f.centring()), Centre(screen.cols, f.Width(), f.centring()));
    return;
  }
  if (!f.maximized()) return;
  bool changed = f.width_ != screen.cols || f.height_ != screen.rows;
  f.top_ = 0;
  f.left_ = 0;
  f.width_ = screen.cols;
  f.height_ = screen.rows;
  // Anchored controls keep the distance from the bottom edge that the description gives them.
  for (auto& c : controls_) c->FollowHeight(f.height_ - f.described_height_);
  Invalidate();
  if (changed && loaded_) Resized();
}

void Form::DoLoad() {
  if (loaded_) return;
  loaded_ = true;
  focus_ = nullptr;
  Place(tk_.ScreenSize());
  tk_.Attach(*this);
  Load();
  // Again: loading may have changed the form's size.
  if (loaded_) Place(tk_.ScreenSize());
  if (loaded_ && !focus_) FocusNext();
  tk_.Invalidate();
}

void Form::Show() { DoLoad(); }

void Form::ShowModal() {
  DoLoad();
  tk_.WaitUntilUnloaded(*this);
}

void Form::Unload() {
  if (!loaded_) return;
  loaded_ = false;
  tk_.Detach(*this);
}

void Form::SetFocus(Control& c) {
  if (&c.form() != this || !c.TakesFocus() || !c.Usable()) return;
  if (focus_ != &c) {
    focus_ = &c;
    Invalidate();
  }
}

void Form::FocusNext(bool backwards) {
  std::vector<Control*> order;
  for (auto& c : controls_)
    if (c->TakesFocus() && c->Usable()) order.push_back(c.get());
  if (order.empty()) {
    focus_ = nullptr;
    return;
  }
  // Controls without a tab index follow the others, in description order.
  std::stable_sort(order.begin(), order.end(), [](Control* a, Control* b) {
    int ta = a->TabIndex() < 0 ? 1 << 20 : a->TabIndex();
    int tb = b->TabIndex() < 0 ? 1 << 20 : b->TabIndex();
    return ta < tb;
  });
  auto it = std::find(order.begin(), order.end(), focus_);
  Control* next;
  if (it == order.end()) {
    if (focus_ && focus_->TakesFocus()) {
      // The focused control just became unusable: take the next one after it in tab order.
      int t = focus_->TabIndex() < 0 ? 1 << 20 : focus_->TabIndex();
      auto after = std::find_if(order.begin(), order.end(), [&](Control* c) {
        return (c->TabIndex() < 0 ? 1 << 20 : c->TabIndex()) > t;
      });
      next = after == order.end() ? order.front() : *after;
    } else {
      next = backwards ? order.back() : order.front();
    }
  } else if (backwards) {
    next = it == order.begin() ? order.back() : *(it - 1);
  } else {
    next = (it + 1) == order.end() ? order.front() : *(it + 1);
  }
  focus_ = next;
  Invalidate();
}

void Form::FocusLost(Control& c) {
  if (!focus_) return;
  // Hiding or disabling a frame takes the focus from everything inside it.
  for (Control* p = focus_; p; p = p->container())
    if (p == &c) {
      FocusNext();
      if (focus_ && !focus_->Usable()) focus_ = nullptr;
      return;
    }
}

}  // namespace hs
