/*
 * Runs the menu bar of a form and its drop-down: where they lie, how keys and mouse drive them,
 * and how they are painted. What is open is held in one small state: the form, the index of its
 * title and the index of the highlighted item, or -1 for none. Both indexes count visible entries
 * only, so they are checked against fresh lists before use. No positions are stored; hit tests and
 * painters work them out from the same captions and therefore agree. The key and mouse handlers
 * return true when they have used up the event.
 */
#include "toolkit/menu.h"

#include <algorithm>
#include <stdexcept>

#include "platform/terminal/input.h"

namespace hs {

bool MenuItem::ApplyFlag(const std::string& k, const std::string& v) {
  if (k != "shortcut") return Control::ApplyFlag(k, v);
  // Accepts F or f and a number: F10 gives 10, while F11 or a bare F fails the range test below.
  // Text after the F that is not a number makes FlagNumber throw.
  int n = (v.size() >= 2 && (v[0] == 'F' || v[0] == 'f')) ? FlagNumber(k, v.substr(1)) : 0;
  if (n < 1 || n > 10) return false;
  shortcut_ = key::F(n);
  return true;
}

// Compares the control as well as the index, since hiding a title shifts the indexes of those
// after it.
bool MenuState::IsOpen(const Form& f, const Control& title_ctl) const {
  if (form != &f || title < 0) return false;
  auto titles = f.MenuTitles();
  return title < static_cast<int>(titles.size()) && titles[static_cast<std::size_t>(title)] == &title_ctl;
}

// ---- geometry ----

namespace {

struct MenuSpan {
  Control* title;
  int col;    // first screen column of the title's highlight
  int width;
};

// Titles lie side by side, each with one blank before and after its caption. With the interior
// starting at column 1, "File" takes columns 1 to 6 and the next title starts at 7.
std::vector<MenuSpan> MenuBarSpans(const Form& f) {
  std::vector<MenuSpan> out;
  int col = f.InteriorLeft();
  for (Control* t : f.MenuTitles()) {
    int len = static_cast<int>(StripAccess(t->Caption()).size()) + 2;
    out.push_back({t, col, len});
    col += len;
  }
  return out;
}

std::string ShortcutName(int code) { return "F" + std::to_string(code - key::kF1 + 1); }

// The drop-down of a title whose caption starts at title_col: wide enough for captions and shortcuts.
Rect DropDownBox(const Form& f, const Control& title, int title_col) {
  int w = 0;
  auto items = f.MenuItems(title);
  for (Control* item : items) {
    int len = static_cast<int>(StripAccess(item->Caption()).size());
    int sc = static_cast<MenuItem*>(item)->shortcut();
    // Two blanks separate the caption from the shortcut.
    if (sc) len += 2 + static_cast<int>(ShortcutName(sc).size());
    w = std::max(w, len);
  }
  // The extra 4 columns are a border and a blank on each side, the extra 2 rows the borders. An
  // item "Save" with F2 needs 4 + 2 + 2 = 8 cells, so the box is 12 wide.
  return Rect{f.self().Top() + 2, title_col - 1, static_cast<int>(items.size()) + 2, w + 4};
}

}  // namespace

// Gives an index into MenuTitles(), or -1 off the titles. Disabled titles are found too, so
// callers that care must check.
int TitleAt(const Form& f, int row, int col) {
  if (!f.HasMenuBar() || row != f.InteriorTop() - 1) return -1;
  auto spans = MenuBarSpans(f);
  for (int i = 0; i < static_cast<int>(spans.size()); ++i) {
    const MenuSpan& s = spans[static_cast<std::size_t>(i)];
    if (col >= s.col && col < s.col + s.width) return i;
  }
  return -1;
}

namespace {

// The open drop-down's frame on screen, and its items.
struct Open {
  Rect box;
  std::vector<Control*> items;
};

// Empty when nothing is open, or when so many titles were hidden that the stored index no longer
// exists.
std::optional<Open> OpenDropDown(const MenuState& s) {
  if (!s.form || s.title < 0) return std::nullopt;
  auto titles = s.form->MenuTitles();
  if (s.title >= static_cast<int>(titles.size())) return std::nullopt;
  Control& title = *titles[static_cast<std::size_t>(s.title)];
  // One past the span's start, because a blank precedes the caption.
  int col = MenuBarSpans(*s.form)[static_cast<std::size_t>(s.title)].col + 1;
  return Open{DropDownBox(*s.form, title, col), s.form->MenuItems(title)};
}

// Usable() also looks at the menu title, so hiding or disabling a menu switches off the shortcuts
// of its items. If two items share a key, the first usable one in description order wins.
Control* FindShortcut(Form& f, int code) {
  for (auto& c : f.controls())
    if (c->kind() == Kind::kMenuItem && static_cast<MenuItem&>(*c).shortcut() == code && c->Usable()) return c.get();
  return nullptr;
}

bool IsLetterOrDigit(int code) { return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'); }

}  // namespace

// ---- keys and mouse ----

void Menus::Open(Form& f, int title) {
  // Replaces the whole state, so moving from one menu to another needs no Close first. The title
  // index must be valid; it is not checked here. The highlight goes to the first enabled item and
  // stays -1 if there is none.
  state_ = MenuState{&f, title, -1};
  auto items = f.MenuItems(*f.MenuTitles()[static_cast<std::size_t>(title)]);
  auto first = std::find_if(items.begin(), items.end(), [](Control* c) { return c->Enabled(); });
  if (first != items.end()) state_.item = static_cast<int>(first - items.begin());
  f.toolkit().Invalidate();
}

void Menus::Close() {
  if (!state_.form) return;
  // Must come before the reset, which clears the form pointer used to reach the toolkit.
  state_.form->toolkit().Invalidate();
  state_ = MenuState{};
}

void Menus::Choose(Control& item) {
  // The menu closes before the click handler runs, so a handler that shows another form or unloads
  // this one does not leave it open.
  Close();
  item.Click();
}

bool Menus::FormKey(Form& f, const InputEvent& e) {
  if (e.shift == 0 && e.code >= key::kF1 && e.code <= key::kF10) {
    if (Control* item = FindShortcut(f, e.code)) {
      item->Click();
      return true;
    }
  }
  // Letting only letters and digits through also keeps a code of 0 from matching a title without
  // an access letter, whose AccessKey() is 0.
  if (!(e.shift & shift::kAlt) || !IsLetterOrDigit(e.code)) return false;
  auto titles = f.MenuTitles();
  for (int i = 0; i < static_cast<int>(titles.size()); ++i)
    if (titles[static_cast<std::size_t>(i)]->Enabled() && titles[static_cast<std::size_t>(i)]->AccessKey() == e.code) {
      Open(f, i);
      return true;
    }
  return false;
}

// Moves the highlight to the next enabled item in direction dir, wrapping around.
void Menus::Step(const std::vector<Control*>& items, int dir) {
  int n = static_cast<int>(items.size());
  // With no highlight, down starts at -1 so that the first step gives 0, and up starts at 0 so
  // that it gives the last item.
  int from = state_.item < 0 ? (dir > 0 ? -1 : 0) : state_.item;
  for (int k = 1; k <= n; ++k) {
    // The remainder of a negative number is negative in C++, hence the added n: from item 0 of 4,
    // one step up gives (-1 + 4) % 4 = 3. The loop goes full circle, so if no item is enabled the
    // highlight stays put.
    int i = ((from + dir * k) % n + n) % n;
    if (items[static_cast<std::size_t>(i)]->Enabled()) {
      state_.item = i;
      break;
    }
  }
  state_.form->toolkit().Invalidate();
}

bool Menus::Key(Form& f, const InputEvent& e) {
  auto open = state_.form == &f ? OpenDropDown(state_) : std::nullopt;
  // The state belongs to another form, or its title has gone.
  if (!open) {
    Close();
    return false;
  }
  auto titles = f.MenuTitles();
  const auto& items = open->items;
  int nt = static_cast<int>(titles.size());
  if (e.shift & shift::kAlt) {
    // Alt and a title's letter opens that menu; any other Alt key closes this one.
    for (int i = 0; i < nt; ++i)
      if (titles[static_cast<std::size_t>(i)]->AccessKey() == e.code) {
        Open(f, i);
        return true;
      }
    Close();
    return false;
  }
  // Items may have been hidden since the highlight was set, so its index is checked against the
  // current list.
  bool valid = state_.item >= 0 && state_.item < static_cast<int>(items.size());
  Control* highlighted = valid ? items[static_cast<std::size_t>(state_.item)] : nullptr;
  switch (e.code) {
    case key::kEscape: Close(); return true;
    case key::kLeft: Open(f, (state_.title - 1 + nt) % nt); return true;
    case key::kRight: Open(f, (state_.title + 1) % nt); return true;
    case key::kUp: if (!items.empty()) Step(items, -1); return true;
    case key::kDown: if (!items.empty()) Step(items, 1); return true;
    // Enter without an enabled highlighted item is swallowed and the menu stays open.
    case key::kEnter:
      if (highlighted && highlighted->Enabled()) Choose(*highlighted);
      return true;
    default: break;
  }
  // Function keys close the menu but are reported as unused, which leaves them to the caller.
  if (e.code >= key::kF1 && e.code <= key::kF10) {
    Close();
    return false;
  }
  // Access letters are upper-case, so the typed character is raised to match. Keys without a
  // character give 0, and the test of up below stops that from matching items with no access
  // letter.
  int up = e.ch ? InputEvent::ToUpper(static_cast<char>(e.ch)) : 0;
  for (Control* it : items)
    if (up && it->Enabled() && it->AccessKey() == up) {
      Choose(*it);
      return true;
    }
  return true;  // the open menu swallows other keys
}

bool Menus::Mouse(Form& f, const InputEvent& e) {
  // A mouse event on another form closes the open menu first, and is then handled as if none had
  // been open.
  if (state_.form && state_.form != &f) Close();
  int title = TitleAt(f, e.row, e.col);
  if (state_.form != &f) {
    // Closed: a press on an enabled title opens it.
    if (e.button != MouseButton::kLeft || !e.pressed || !f.HasMenuBar() || e.row != f.InteriorTop() - 1) return false;
    if (title >= 0 && f.MenuTitles()[static_cast<std::size_t>(title)]->Enabled()) Open(f, title);
    return true;
  }
  if (e.button != MouseButton::kLeft) return true;
  if (auto open = OpenDropDown(state_); open && open->box.Contains(e.row, e.col)) {
    // Row 0 of the box is its border: with the box at row 2, a press at row 5 gives item 2, the
    // third. The borders fall outside the range and do nothing.
    int i = e.row - open->box.top - 1;
    if (i >= 0 && i < static_cast<int>(open->items.size())) {
      state_.item = i;
      f.toolkit().Invalidate();
      // A press only moves the highlight; the release chooses, and only an enabled item.
      if (!e.pressed && open->items[static_cast<std::size_t>(i)]->Enabled()) Choose(*open->items[static_cast<std::size_t>(i)]);
    }
    return true;
  }
  if (title >= 0) {
    // Only presses count, so the release that ends the click which opened a menu does not close it
    // again.
    if (e.pressed) {
      if (title == state_.title) Close();
      else Open(f, title);
    }
    return true;
  }
  // The press that closes the menu is used up by it and does not also act on whatever lies
  // underneath.
  if (e.pressed) Close();
  return true;
}

// ---- painting ----

void PaintMenuBar(Painter& p, const Form& f, const MenuState& s) {
  Canvas cv{p.grid, Layout::Bounds(f.self()).Intersect(p.Screen())};
  int row = f.InteriorTop() - 1;
  int mfg = p.Scheme(scheme::kMenuText), mbg = p.Scheme(scheme::kMenuBack);
  cv.Fill(Rect{row, f.InteriorLeft(), 1, f.self().InnerWidth()}, ' ', mfg, mbg);
  for (auto& span : MenuBarSpans(f)) {
    bool open = s.IsOpen(f, *span.title);
    int sfg = open ? p.Scheme(scheme::kMenuSelText) : mfg;
    int sbg = open ? p.Scheme(scheme::kMenuSelBack) : mbg;
    cv.Fill(Rect{row, span.col, 1, span.width}, ' ', sfg, sbg);
    CaptionWithAccess(cv, row, span.col + 1, span.title->Caption(), sfg, sbg,
                      span.title->Enabled() ? p.Scheme(scheme::kMenuAccess) : -1);
  }
}

void PaintDropDown(Painter& p, const MenuState& s) {
  auto open = OpenDropDown(s);
  if (!open || open->items.empty()) return;
  const Rect& r = open->box;
  // Clipped to the screen and not to the form, so a drop-down may reach past the form's edge.
  Canvas cv{p.grid, p.Screen()};
  int fg = p.Scheme(scheme::kMenuText), bg = p.Scheme(scheme::kMenuBack);
  cv.Fill(r, ' ', fg, bg);
  cv.Box(r, Border::kSingle, fg, bg);
  for (int i = 0; i < static_cast<int>(open->items.size()); ++i) {
    auto& it = static_cast<const MenuItem&>(*open->items[static_cast<std::size_t>(i)]);
    bool sel = i == s.item;
    // A disabled item keeps the disabled text colour even when highlighted; only its background
    // changes.
    int ifg = it.Enabled() ? (sel ? p.Scheme(scheme::kMenuSelText) : fg) : p.Scheme(scheme::kDisabled);
    int ibg = sel ? p.Scheme(scheme::kMenuSelBack) : bg;
    int row = r.top + 1 + i;
    cv.Fill(Rect{row, r.left + 1, 1, r.width - 2}, ' ', ifg, ibg);
    CaptionWithAccess(cv, row, r.left + 2, it.Caption(), ifg, ibg, it.Enabled() ? p.Scheme(scheme::kMenuAccess) : -1);
    if (it.shortcut()) {
      std::string name = ShortcutName(it.shortcut());
      // Ends one blank before the right border: in a box 12 wide, F2 starts at offset 8 and the
      // blank is at 10.
      cv.Text(row, r.left + r.width - 2 - static_cast<int>(name.size()), name, ifg, ibg);
    }
  }
}

}  // namespace hs
