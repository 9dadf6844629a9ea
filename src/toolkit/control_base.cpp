// The control base: what every control has.
#include "toolkit/control_base.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "toolkit/paint.h"
#include "toolkit/scroll_bar.h"
#include "toolkit/toolkit.h"
#include "toolkit/text_box.h"

namespace hs {

// Begins with one empty line, so callers can rely on at least one entry. CR LF counts as a single
// break, and a break at the end leaves an empty last line: "x\n" gives "x" and "".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// Removes the & marks and reports where the first marked character stands in the result, or -1:
// "&&A&b" gives "&Ab" and 2. A doubled & is a literal one and marks nothing; a lone & at the end
// is kept.
std::string StripAccess(const std::string& caption, int* access_pos) {
  std::string out;
  int pos = -1;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && pos < 0) pos = static_cast<int>(out.size());
    }
    out.push_back(caption[i]);
  }
  if (access_pos) *access_pos = pos;
  return out;
}

// Copies the description only and leaves its flags unread; Configure applies those as a separate
// step. Null names and captions become empty strings. The described top and height are kept apart
// from the current ones for FollowHeight.
Control::Control(Form& form, const ControlSpec& spec)
    : form_(form),
      kind_(spec.kind),
      name_(spec.name ? spec.name : ""),
      index_(spec.index),
      text_(spec.caption ? spec.caption : ""),
      top_(spec.top),
      left_(spec.left),
      width_(spec.width),
      height_(spec.height),
      fg_(spec.fg),
      bg_(spec.bg),
      described_top_(spec.top),
      described_height_(spec.height) {}

Control::~Control() = default;

// A negative index marks a control that is not part of an array; otherwise the index is added, as
// in "name(2)".
std::string Control::Id() const { return index_ < 0 ? name_ : name_ + "(" + std::to_string(index_) + ")"; }

void Control::BadFlag(const std::string& flag) const {
  throw std::invalid_argument("unknown flag " + flag + " on " + Id());
}

// The whole value must be one number that fits an int: "", "3x" and "+3" all end in BadFlag, which
// throws, while "-3" is accepted.
int Control::FlagNumber(const std::string& key, const std::string& value) const {
  int n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) BadFlag(key + "=" + value);
  return n;
}

void Control::Configure(const char* flags) {
  // Null counts as no flags rather than returning early, so that Configured still runs.
  if (!flags) flags = "";
  // Split by hand: string streams would pull the whole locale machinery into every start.
  std::string all(flags);
  for (std::size_t at = 0; at < all.size();) {
    std::size_t start = all.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t stop = all.find(' ', start);
    if (stop == std::string::npos) stop = all.size();
    std::string tok = all.substr(start, stop - start);
    at = stop;
    auto eq = tok.find('=');
    std::string v = eq == std::string::npos ? "" : tok.substr(eq + 1);
    // ApplyFlag answers false for a flag or value it does not know, and the complaint is raised
    // here with the full token. A flag is therefore never dropped silently.
    if (!ApplyFlag(tok.substr(0, eq), v)) BadFlag(tok);
  }
  Configured();
}

bool Control::ApplyFlag(const std::string& k, const std::string& v) {
  if (k == "hidden" && v.empty()) visible_ = false;
  else if (k == "disabled" && v.empty()) enabled_ = false;
  else if (k == "tab") tab_ = FlagNumber(k, v);
  else if (k == "anchor" && v == "bottom") anchor_ = Anchor::kBottom;
  else if (k == "anchor" && v == "stretch") anchor_ = Anchor::kStretch;
  else return false;
  return true;
}

// Works from the described position and height, not the current ones, so repeated resizes do not
// add up: a top described as 20 goes to 25 for grown 5 and back to 20 for grown 0.
void Control::FollowHeight(int grown) {
  if (anchor_ == Anchor::kBottom) SetTop(described_top_ + grown);
  else if (anchor_ == Anchor::kStretch) SetHeight(described_height_ + grown);
}

void Control::Invalidate() {
  // A placed control repaints only where it paints; the rest (the form's own row, menus) change
  // the whole form.
  if (!Placed()) form_.Invalidate();
  else if (form_.loaded()) form_.toolkit().Damage(Layout::Painted(*this));
}

void Control::SetCaption(std::string text) {
  if (text == text_) return;
  // A frame's old caption may reach further than the new one; no other control paints
  // elsewhere for another caption.
  if (kind_ == Kind::kFrame) Invalidate();
  text_ = std::move(text);
  // Runs once the new text is in place, and not at all when the caption was equal.
  CaptionSet();
  Invalidate();
}

// Repaints for the old text as well as the new. It neither compares the two nor calls CaptionSet
// or on_change, so that is up to the caller.
void Control::StoreText(std::string text) {
  Invalidate();
  text_ = std::move(text);
  Invalidate();
}

// Where the control was and where it is now both need painting.
void Control::SetTop(int v) { Invalidate(); top_ = v; form_.LayoutChanged(); Invalidate(); }
void Control::SetLeft(int v) { Invalidate(); left_ = v; form_.LayoutChanged(); Invalidate(); }
// A negative width becomes 0. Resized runs after the size is stored and the form has been told,
// but before the second repaint, so that repaint covers what Resized changed.
void Control::SetWidth(int v) { Invalidate(); width_ = std::max(0, v); form_.LayoutChanged(); Resized(); Invalidate(); }
void Control::SetHeight(int v) { Invalidate(); height_ = std::max(0, v); form_.LayoutChanged(); Resized(); Invalidate(); }

int Control::InnerWidth() const {
  int w = width_ - (border_ != Border::kNone ? 2 : 0);
  return std::max(0, w);
}

int Control::InnerHeight() const {
  int h = height_ - (border_ != Border::kNone ? 2 : 0);
  if (kind_ == Kind::kForm && form_.HasMenuBar()) --h;
  return std::max(0, h);
}

// Looks outward through the containers until one has a colour of its own; negative means none is
// set.
int Control::ForeColor() const {
  if (fg_ >= 0) return fg_;
  return container_ ? container_->ForeColor() : 0;
}
int Control::BackColor() const {
  if (bg_ >= 0) return bg_;
  return container_ ? container_->BackColor() : 7;
}
void Control::SetForeColor(int c) { fg_ = c & 15; Invalidate(); }
void Control::SetBackColor(int c) { bg_ = c & 15; Invalidate(); }

void Control::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Invalidate();
  // Comes after the flag is stored, so the form sees the control as hidden when it deals with the
  // focus.
  if (!v) form_.FocusLost(*this);
}

void Control::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Invalidate();
  if (!v) form_.FocusLost(*this);
}

char Control::AccessKey() const {
  int pos;
  std::string plain = StripAccess(text_, &pos);
  if (pos < 0) return 0;
  char c = plain[static_cast<std::size_t>(pos)];
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool Control::Shown() const {
  for (const Control* c = this; c; c = c->container_)
    if (!c->visible_) return false;
  return true;
}

// One hidden or disabled container is enough to make everything inside it unusable, whatever the
// control's own flags say.
bool Control::Usable() const {
  for (const Control* c = this; c; c = c->container_)
    if (!c->visible_ || !c->enabled_) return false;
  return true;
}

void Control::Click() {
  if (on_click) on_click(*this);
}

namespace {
// The kind is the only thing checked before the cast, so an object must really be of the class its
// kind stands for. A mismatch throws logic_error naming the control.
template <typename T>
T& Checked(Control& c, Kind kind, const char* what) {
  if (c.kind() != kind) throw std::logic_error(c.Id() + " is not a " + what);
  return static_cast<T&>(c);
}
}  // namespace

TextBox& Control::AsTextBox() { return Checked<TextBox>(*this, Kind::kTextBox, "text box"); }
// Casts const away only to share the check; the result is const again, so the caller gains no
// write access.
const TextBox& Control::AsTextBox() const { return const_cast<Control*>(this)->AsTextBox(); }
ScrollBar& Control::AsScrollBar() { return Checked<ScrollBar>(*this, Kind::kVScroll, "scroll bar"); }
const ScrollBar& Control::AsScrollBar() const { return const_cast<Control*>(this)->AsScrollBar(); }

// These shortcuts let callers holding a plain Control reach text box and scroll bar members. On
// another kind they throw through Checked instead of returning a default.
int Control::Value() const { return AsScrollBar().value(); }
void Control::SetValue(int v) { AsScrollBar().SetValue(v); }
int Control::SelStart() const { return AsTextBox().sel_start(); }
int Control::SelLength() const { return AsTextBox().sel_length(); }
void Control::SetSelStart(int v) { AsTextBox().SetSelStart(v); }
void Control::SetSelLength(int v) { AsTextBox().SetSelLength(v); }
int Control::ScrollTop() const { return AsTextBox().scroll_top(); }
void Control::SetScrollTop(int line) { AsTextBox().SetScrollTop(line); }

}  // namespace hs
