/*
 * Turns a form's description rows into control objects, and paints the plain kinds: the form's own
 * window, frames, labels and buttons. A control is constructed first and then configured, which
 * hands its flags to its own kind. Each painter here takes its rectangle from Layout, fills it
 * with blanks, then draws border and text over that through a canvas clipped to what may be
 * painted. Colours are looked up at every paint, so a change of focus or of an enclosing frame's
 * state shows at the next one without being stored here.
 */
#include "toolkit/controls.h"

#include <algorithm>

#include "platform/terminal/input.h"
#include "toolkit/paint.h"
#include "toolkit/menu.h"
#include "toolkit/scroll_bar.h"
#include "toolkit/text_box.h"

namespace hs {

std::unique_ptr<Control> MakeControl(Form& form, const ControlSpec& spec) {
  std::unique_ptr<Control> c;
  switch (spec.kind) {
    case Kind::kForm: c = std::make_unique<Window>(form, spec); break;
    case Kind::kFrame: c = std::make_unique<Frame>(form, spec); break;
    case Kind::kLabel: c = std::make_unique<Label>(form, spec); break;
    case Kind::kButton: c = std::make_unique<Button>(form, spec); break;
    case Kind::kTextBox: c = std::make_unique<TextBox>(form, spec); break;
    case Kind::kVScroll: c = std::make_unique<ScrollBar>(form, spec); break;
    case Kind::kMenu: c = std::make_unique<MenuTitle>(form, spec); break;
    case Kind::kMenuItem: c = std::make_unique<MenuItem>(form, spec); break;
  }
  // Kept out of the constructors because ApplyFlag is virtual: called from the base constructor it
  // would not reach the subclass. The form links containers only after all rows are built, so
  // container() is still null while flags are read.
  c->Configure(spec.flags);
  return c;
}

// On an unknown word out keeps its old value, and the false becomes the result of the calling
// ApplyFlag.
bool ParseBorder(const std::string& v, Border& out) {
  if (v == "none") out = Border::kNone;
  else if (v == "single") out = Border::kSingle;
  else if (v == "double") out = Border::kDouble;
  else return false;
  return true;
}

// ---- the form's own row ----

Window::Window(Form& form, const ControlSpec& spec) : Control(form, spec) { border_ = Border::kDouble; }

// Does not fall back to Control::ApplyFlag, so the flags of ordinary controls, such as hidden or
// tab, are refused on a form row. The empty-value tests also refuse forms like maximized=1.
bool Window::ApplyFlag(const std::string& k, const std::string& v) {
  if (k == "border") return ParseBorder(v, border_);
  if (k == "maximized" && v.empty()) maximized_ = true;
  else if (k == "center" && v.empty()) centring_ = Centring::kHalfDown;
  else if (k == "center" && v == "even") centring_ = Centring::kHalfEven;
  else return false;
  return true;
}

void Window::Paint(Painter& p, bool active) const {
  Rect all = Layout::Bounds(*this);
  // Clipped to the screen because a form may be larger than it or lie partly outside it.
  Canvas cv{p.grid, all.Intersect(p.Screen())};
  int fg = ForeColor(), bg = BackColor();
  cv.Fill(all, ' ', fg, bg);
  if (border() == Border::kNone) return;
  cv.Box(all, border(), fg, bg);
  // The top border is the title bar.
  int tfg = active ? p.Scheme(scheme::kTitleText) : fg;
  int tbg = active ? p.Scheme(scheme::kTitleBack) : bg;
  // The loop below reads back the characters Box has just drawn and changes only their colours, so
  // the border line stays visible on both sides of the caption.
  Canvas title{p.grid, Rect{all.top, all.left, 1, all.width}.Intersect(cv.clip)};
  // Only the part being painted: the rest of the row is not this pass's to recolour.
  for (int c = title.clip.left; c < title.clip.left + title.clip.width; ++c)
    title.Put(all.top, c, p.grid.at(all.top, c).ch, tfg, tbg);
  if (Caption().empty() || all.width <= 4) return;
  std::string t = " " + Caption() + " ";
  // Leaves both corners free. In a form 20 wide, a 30-character caption becomes 32 with its blanks
  // and is cut to 18, starting one cell in; "Setup" becomes 7 and starts 6 cells in.
  if (static_cast<int>(t.size()) > all.width - 2) t.resize(static_cast<std::size_t>(all.width - 2));
  title.Text(all.top, all.left + (all.width - static_cast<int>(t.size())) / 2, t, tfg, tbg);
}

// ---- frame and label ----

void Frame::Paint(Painter& p, bool) const {
  Rect b = Layout::Bounds(*this);
  Canvas cv = p.CanvasFor(*this);
  int fg = Usable() ? ForeColor() : p.Scheme(scheme::kDisabled), bg = BackColor();
  cv.Fill(b, ' ', fg, bg);
  cv.Box(b, border(), fg, bg);
  if (!Caption().empty()) cv.Text(b.top, b.left + 2, " " + StripAccess(Caption()) + " ", fg, bg);
}

// A bad align value fails here at once; only keys other than border and align go on to the base
// class.
bool Label::ApplyFlag(const std::string& k, const std::string& v) {
  if (k == "border") return ParseBorder(v, border_);
  if (k != "align") return Control::ApplyFlag(k, v);
  if (v == "left") align_ = Align::kLeft;
  else if (v == "center") align_ = Align::kCenter;
  else if (v == "right") align_ = Align::kRight;
  else return false;
  return true;
}

void Label::Paint(Painter& p, bool) const {
  Rect b = Layout::Bounds(*this);
  Canvas cv = p.CanvasFor(*this);
  int fg = Usable() ? ForeColor() : p.Scheme(scheme::kDisabled), bg = BackColor();
  cv.Fill(b, ' ', fg, bg);
  Rect in = b;
  if (border() != Border::kNone) {
    cv.Box(b, border(), fg, bg);
    in = Layout::Inside(b);
  }
  // Clipping to the interior keeps text that is too long from overwriting the border.
  Canvas inner{p.grid, cv.clip.Intersect(in)};
  if (inner.clip.Empty()) return;
  // Searched by hand: find_first_of looks each character up in the set with a call of its own.
  if (std::none_of(Caption().begin(), Caption().end(), [](char ch) { return ch == '\r' || ch == '\n'; })) {
    // One line, the usual case, without splitting it into a copy.
    const int len = static_cast<int>(Caption().size());
    // With 10 cells inside, a caption of 4 starts 3 cells in when centred and 6 when
    // right-aligned. A right-aligned caption of 13 starts 3 cells before the interior, so the clip
    // leaves its last 10 characters.
    const int col = align_ == Align::kCenter ? in.left + (in.width - len) / 2 : align_ == Align::kRight ? in.left + in.width - len : in.left;
    if (in.height > 0) inner.Text(in.top, col, Caption(), fg, bg);
    return;
  }
  auto lines = SplitLines(Caption());
  // Lines that do not fit the inner height are dropped from the end.
  for (int i = 0; i < static_cast<int>(lines.size()) && i < in.height; ++i) {
    const std::string& s = lines[static_cast<std::size_t>(i)];
    int len = static_cast<int>(s.size());
    int col = align_ == Align::kCenter ? in.left + (in.width - len) / 2 : align_ == Align::kRight ? in.left + in.width - len : in.left;
    inner.Text(in.top + i, col, s, fg, bg);
  }
}

// ---- button ----

void Button::Paint(Painter& p, bool focused) const {
  Rect b = Layout::Bounds(*this);
  Canvas cv = p.CanvasFor(*this);
  bool usable = Usable();
  int fg = usable ? ForeColor() : p.Scheme(scheme::kDisabled), bg = BackColor();
  int cfg = focused ? p.Scheme(scheme::kFocusText) : fg;
  int cbg = focused ? p.Scheme(scheme::kFocusBack) : bg;
  cv.Fill(b, ' ', fg, bg);
  int row = b.top;
  Rect face = b;
  // From three rows up there is room for a box, and the face shrinks to one row between its sides:
  // the second row at height 3, the third at height 4. A lower button is all face, with its
  // caption in the top row.
  if (b.height >= 3) {
    cv.Box(b, focused ? Border::kDouble : Border::kSingle, fg, bg);
    row = b.top + b.height / 2;
    face = Rect{row, b.left + 1, 1, b.width - 2};
  }
  cv.Fill(face, ' ', cfg, cbg);
  // Measured without the access marker, which takes no cell on the screen; counting it would push
  // the caption off centre.
  int col = face.left + (face.width - static_cast<int>(StripAccess(Caption()).size())) / 2;
  Canvas inner{p.grid, cv.clip.Intersect(face)};
  // On the focus colours the access letter needs a brighter colour of its own to stand out.
  int access = focused ? p.Scheme(scheme::kFocusAccess) : p.Scheme(scheme::kAccess);
  CaptionWithAccess(inner, row, col, Caption(), cfg, cbg, usable ? access : -1);
}

// The typed character is tested before the key code, so a key that yields a character can click
// the button but never moves the focus. Arrows arrive with ch 0 and walk the tab order, right and
// down forwards, left and up backwards.
void Button::Key(int code, int, int ch) {
  if (ch == key::kEnter || ch == key::kSpace) Click();
  else if (ch != 0) return;
  else if (code == key::kRight || code == key::kDown) form().FocusNext(false);
  else if (code == key::kLeft || code == key::kUp) form().FocusNext(true);
}

}  // namespace hs
