/*
 * Implements a form's controls in one class, with the kind deciding which parts apply. A control
 * is built from its description, then its flag string is applied on top; later changes go through
 * setters that store the value, ask the form to repaint and, where focus may be affected, tell the
 * form. Text boxes share one text, one selection and one scroll position: keys become edits or
 * caret moves, which clamp the selection to the text and then scroll until the caret is in view.
 * Wrapping and caret location must follow the same rules, or the caret would be drawn away from
 * its character.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "toolkit/toolkit.h"

namespace hs {

// Starts with one empty line and adds another at each break, so the result is never empty: ""
// gives one line, and "a\r\nb\n" gives "a", "b" and "". A CR LF pair is one break; a lone CR or LF
// is one too.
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

// Drops each & that has a character after it and keeps that character, so "&&" leaves a literal &
// and an & at the very end stays. The position refers to the stripped text: "E&xit" gives "Exit"
// and 1. Only the first marked character counts; without one it is -1. access_pos may be null.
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

namespace {
// Accepts F1 to F10 in either case. atoi yields 0 when no digits follow, so "Fx" fails the range
// test and throws just as "F11" does.
int KeyFromName(const std::string& v) {
  if (v.size() >= 2 && (v[0] == 'F' || v[0] == 'f')) {
    int n = std::atoi(v.c_str() + 1);
    if (n >= 1 && n <= 10) return key::F(n);
  }
  throw std::invalid_argument("bad shortcut " + v);
}
}  // namespace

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
      described_height_(spec.height) {
  // Set before the flags are read, so that a border flag can still replace the form's default.
  if (kind_ == Kind::kForm) border_ = Border::kDouble;
  ApplyFlags(spec.flags);
  // Waits until all flags are in, since min, max and value may come in any order. Taking the
  // smaller and larger bound keeps clamp valid when min is above max.
  if (kind_ == Kind::kVScroll) value_ = std::clamp(value_, std::min(min_, max_), std::max(min_, max_));
}

// Cuts the string at spaces, then each token at its first =. For "tab=3 hidden" the first pass
// sees key "tab" with value "3", the second key "hidden" with an empty value. Runs of spaces are
// skipped. An unmatched token throws, so a misspelt flag stops the form from being built.
void Control::ApplyFlags(const char* flags) {
  if (!flags) return;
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
    std::string k = tok.substr(0, eq);
    std::string v = eq == std::string::npos ? "" : tok.substr(eq + 1);
    auto num = [&] { return std::atoi(v.c_str()); };
    if (k == "hidden") visible_ = false;
    else if (k == "disabled") enabled_ = false;
    else if (k == "multiline") multiline_ = true;
    else if (k == "scrollbar") scrollbar_ = true;
    else if (k == "locked") locked_ = true;
    else if (k == "maximized") maximized_ = true;
    else if (k == "center" && v.empty()) centring_ = Centring::kHalfDown;
    else if (k == "center" && v == "even") centring_ = Centring::kHalfEven;
    else if (k == "anchor" && v == "bottom") anchor_ = Anchor::kBottom;
    else if (k == "anchor" && v == "stretch") anchor_ = Anchor::kStretch;
    else if (k == "tab") tab_ = num();
    else if (k == "min") min_ = num();
    else if (k == "max") max_ = num();
    else if (k == "value") value_ = num();
    else if (k == "small") small_ = num();
    else if (k == "large") large_ = num();
    else if (k == "shortcut") shortcut_ = KeyFromName(v);
    else if (k == "border")
      border_ = v == "single" ? Border::kSingle : v == "double" ? Border::kDouble : Border::kNone;
    else if (k == "align")
      align_ = v == "center" ? Align::kCenter : v == "right" ? Align::kRight : Align::kLeft;
    else
      throw std::invalid_argument("unknown flag " + tok + " on " + name_);
  }
}

void Control::Invalidate() { form_.Invalidate(); }

void Control::SetCaption(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  // New text may be shorter, so the selection is pulled back inside it and a scrolled view is
  // clamped to the new line count. Unlike ChangeText, this does not raise on_change.
  if (kind_ == Kind::kTextBox) {
    ClampSelection();
    if (scroll_top_ > 0) SetScrollTop(scroll_top_);
  }
  Invalidate();
}

// The path for edits made with the keyboard. Callers set the selection they want after the edit
// first; it is clamped here against the new text. on_change comes last, so a handler sees text,
// selection and scrolling already in agreement, and it is skipped when the text stays equal, as
// for Backspace at offset 0.
void Control::ChangeText(std::string text) {
  bool changed = text != text_;
  text_ = std::move(text);
  ClampSelection();
  KeepCaretVisible();
  Invalidate();
  if (changed && on_change) on_change(*this);
}

void Control::SetTop(int v) { top_ = v; Invalidate(); }
void Control::SetLeft(int v) { left_ = v; Invalidate(); }
void Control::SetWidth(int v) { width_ = std::max(0, v); Invalidate(); }
void Control::SetHeight(int v) { height_ = std::max(0, v); Invalidate(); }

int Control::InnerWidth() const {
  int w = width_ - (border_ != Border::kNone || kind_ == Kind::kFrame ? 2 : 0);
  return std::max(0, w);
}

// The rows left for content: a border or frame takes two, a form's menu bar one more. A box too
// small for its border gives 0, not a negative number.
int Control::InnerHeight() const {
  int h = height_ - (border_ != Border::kNone || kind_ == Kind::kFrame ? 2 : 0);
  if (kind_ == Kind::kForm && form_.HasMenuBar()) --h;
  return std::max(0, h);
}

// A negative colour means "not set" and is looked up through the containers; a control without a
// container falls back to 0, and to 7 for the background.
int Control::ForeColor() const {
  if (fg_ >= 0) return fg_;
  return container_ ? container_->ForeColor() : 0;
}
int Control::BackColor() const {
  if (bg_ >= 0) return bg_;
  return container_ ? container_->BackColor() : 7;
}
// Keeps the low four bits, so the result is 0 to 15 and a colour set here can no longer be the
// negative "inherit" value: -1 becomes 15.
void Control::SetForeColor(int c) { fg_ = c & 15; Invalidate(); }
void Control::SetBackColor(int c) { bg_ = c & 15; Invalidate(); }

void Control::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Invalidate();
  // Told only after visible_ has changed, so the form finds this control already unusable if it
  // asks.
  if (!v) form_.FocusLost(*this);
}

void Control::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Invalidate();
  if (!v) form_.FocusLost(*this);
}

// Clamps first and compares afterwards, so pushing past an end that is already reached neither
// repaints nor calls on_change. With a range of 0 to 10 and a value of 10, SetValue(15) does
// nothing.
void Control::SetValue(int v) {
  v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  if (v == value_) return;
  value_ = v;
  Invalidate();
  if (on_change) on_change(*this);
}

// Restores the rule that start and length lie within the text. The start must be fixed first, as
// it limits the length: with 5 characters, start 3 and length 10 become 3 and 2.
void Control::ClampSelection() {
  int n = static_cast<int>(text_.size());
  sel_start_ = std::clamp(sel_start_, 0, n);
  sel_length_ = std::clamp(sel_length_, 0, n - sel_start_);
}

// Also clears the selection length, so a caller that wants a selection must set the start first
// and the length after it.
void Control::SetSelStart(int v) {
  caret_left_ = false;
  sel_start_ = v;
  sel_length_ = 0;
  ClampSelection();
  KeepCaretVisible();
  Invalidate();
}

void Control::SetSelLength(int v) {
  caret_left_ = false;
  sel_length_ = v;
  ClampSelection();
  KeepCaretVisible();
  Invalidate();
}

// Returns the marked character with a to z made upper case, or 0 when the caption marks none.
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

// A control can be used only if it and all its containers are both visible and enabled; Shown asks
// for visibility alone.
bool Control::Usable() const {
  for (const Control* c = this; c; c = c->container_)
    if (!c->visible_ || !c->enabled_) return false;
  return true;
}

void Control::Click() {
  if (on_click) on_click(*this);
}

// ---- text box ----

int Control::text_cols() const {
  int w = InnerWidth();
  if (multiline_ && scrollbar_) --w;
  // At least 1, because DisplayLines steps through a line by this width and a step of 0 would
  // never end.
  return std::max(1, w);
}

std::vector<std::string> Control::DisplayLines() const {
  std::vector<std::string> out;
  if (!multiline_) {
    out.push_back(text_);
    return out;
  }
  int w = text_cols();
  for (auto& line : SplitLines(text_)) {
    // The wrapping loop would add nothing for an empty line, so its row is added here.
    if (line.empty()) {
      out.emplace_back();
      continue;
    }
    // Wrap long lines so nothing is hidden beyond the right edge.
    for (std::size_t i = 0; i < line.size(); i += static_cast<std::size_t>(w)) out.push_back(line.substr(i, w));
  }
  return out;
}

namespace {
// Display line and column of a text offset, following the same wrapping as DisplayLines.
std::pair<int, int> Locate(const std::string& text, int offset, int width, bool multiline) {
  if (!multiline) return {0, offset};
  int line = 0, col = 0;
  for (int i = 0; i < offset && i < static_cast<int>(text.size()); ++i) {
    char c = text[static_cast<std::size_t>(i)];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < static_cast<int>(text.size()) && text[static_cast<std::size_t>(i) + 1] == '\n') ++i;
      ++line;
      col = 0;
      continue;
    }
    if (++col > width) {
      ++line;
      col = 1;
    }
  }
  // An offset exactly at the wrap belongs to the next row if the line goes on. With width 4 and
  // "abcdef", offset 4 is row 1, column 0; at the end of "abcd" it stays at row 0, column 4, as no
  // further row exists.
  if (col == width && width > 0 && offset < static_cast<int>(text.size()) && text[static_cast<std::size_t>(offset)] != '\r' &&
      text[static_cast<std::size_t>(offset)] != '\n') {
    ++line;
    col = 0;
  }
  return {line, col};
}
}  // namespace

int Control::caret_line() const {
  return Locate(text_, Caret(), text_cols(), multiline_).first;
}
int Control::caret_col() const {
  return Locate(text_, Caret(), text_cols(), multiline_).second;
}

// Clamps so that the last page stays full: 30 lines in 10 rows allow tops 0 to 20. If everything
// fits, the top is 0.
void Control::SetScrollTop(int line) {
  int lines = static_cast<int>(DisplayLines().size());
  int rows = InnerHeight();
  int max_top = std::max(0, lines - rows);
  int v = std::clamp(line, 0, max_top);
  if (v != scroll_top_) {
    scroll_top_ = v;
    Invalidate();
  }
}

void Control::ScrollBy(int lines) { SetScrollTop(scroll_top_ + lines); }

void Control::KeepCaretVisible() {
  if (kind_ != Kind::kTextBox) return;
  if (multiline_) {
    // The navigation keys scroll a locked view directly, so following the caret would pull it
    // back.
    if (locked_) return;
    int line = caret_line();
    int rows = std::max(1, InnerHeight());
    // Scrolls no further than needed: the caret's line becomes the first row when it was above the
    // view, the last row when it was below.
    if (line < scroll_top_) SetScrollTop(line);
    else if (line >= scroll_top_ + rows) SetScrollTop(line - rows + 1);
  } else {
    int w = text_cols();
    int caret = Caret();
    if (caret < scroll_left_) scroll_left_ = caret;
    // Places the caret in the last column: with 10 columns and the caret at 12, the view starts at
    // 3.
    if (caret > scroll_left_ + w - 1) scroll_left_ = caret - w + 1;
    if (scroll_left_ < 0) scroll_left_ = 0;
  }
}

void Control::TextBoxKey(int code, int shift_state, int ch) {
  int rows = std::max(1, InnerHeight());
  if (multiline_ && locked_) {
    // A read-only view: the navigation keys move the view itself.
    switch (code) {
      case key::kUp: ScrollBy(-1); return;
      case key::kDown: ScrollBy(1); return;
      case key::kPageUp: ScrollBy(-rows); return;
      case key::kPageDown: ScrollBy(rows); return;
      case key::kHome: SetScrollTop(0); return;
      // A number beyond any real line count; SetScrollTop clamps it to the last page.
      case key::kEnd: SetScrollTop(1 << 30); return;
      default: return;
    }
  }
  int n = static_cast<int>(text_.size());
  int caret = Caret();
  // Replaces the selection, or inserts at the caret when nothing is selected. The caret is moved
  // behind the new text before ChangeText runs, since that clamps and scrolls by it.
  auto replace = [&](const std::string& s) {
    if (locked_) return;
    std::string t = text_.substr(0, static_cast<std::size_t>(sel_start_)) + s +
                    text_.substr(static_cast<std::size_t>(sel_start_ + sel_length_));
    sel_start_ += static_cast<int>(s.size());
    sel_length_ = 0;
    caret_left_ = false;
    ChangeText(std::move(t));
  };
  auto move_to = [&](int pos, bool extend) {
    pos = std::clamp(pos, 0, n);
    if (extend) {
      // The anchor is the end of the selection that stays put while Shift is held. With characters
      // 3 to 5 selected and the caret on the right, the anchor is 3; moving to 1 gives start 1,
      // length 2 and the caret on the left.
      int anchor = caret_left_ ? sel_start_ + sel_length_ : sel_start_;
      caret_left_ = pos < anchor;
      sel_start_ = std::min(pos, anchor);
      sel_length_ = std::abs(pos - anchor);
    } else {
      sel_start_ = pos;
      sel_length_ = 0;
      caret_left_ = false;
    }
    ClampSelection();
    KeepCaretVisible();
    Invalidate();
  };
  bool extend = (shift_state & shift::kShift) != 0;
  if (ch >= 32 && ch != 127) {
    replace(std::string(1, static_cast<char>(ch)));
    return;
  }
  if (ch == key::kBackspace) {
    if (locked_) return;
    // With nothing selected, the character before the caret is selected and then removed like any
    // selection. A CR LF pair is taken whole, so no half of a line break is left behind.
    if (sel_length_ == 0 && sel_start_ > 0) {
      int back = 1;
      if (sel_start_ >= 2 && text_[static_cast<std::size_t>(sel_start_) - 1] == '\n' &&
          text_[static_cast<std::size_t>(sel_start_) - 2] == '\r')
        back = 2;
      sel_start_ -= back;
      sel_length_ = back;
      caret_left_ = false;
    }
    replace("");
    return;
  }
  if (ch == key::kEnter) {
    if (multiline_) replace("\r\n");
    return;
  }
  // Other control characters are ignored here; the key codes below are looked at only when no
  // character came with the key.
  if (ch != 0) return;
  switch (code) {
    case key::kDelete:
      if (locked_) return;
      if (sel_length_ == 0 && sel_start_ < n) {
        sel_length_ = (text_[static_cast<std::size_t>(sel_start_)] == '\r' && sel_start_ + 1 < n &&
                       text_[static_cast<std::size_t>(sel_start_) + 1] == '\n')
                          ? 2
                          : 1;
      }
      replace("");
      return;
    case key::kLeft:
      // Without Shift, an arrow first collapses a selection to the end it points to, instead of
      // moving one step from the caret.
      if (!extend && sel_length_ > 0) move_to(sel_start_, false);
      else move_to(caret - 1, extend);
      return;
    case key::kRight:
      if (!extend && sel_length_ > 0) move_to(sel_start_ + sel_length_, false);
      else move_to(caret + 1, extend);
      return;
    case key::kHome: {
      int p = caret;
      while (p > 0 && text_[static_cast<std::size_t>(p) - 1] != '\n' && text_[static_cast<std::size_t>(p) - 1] != '\r') --p;
      move_to(multiline_ ? p : 0, extend);
      return;
    }
    case key::kEnd: {
      int p = caret;
      while (p < n && text_[static_cast<std::size_t>(p)] != '\r' && text_[static_cast<std::size_t>(p)] != '\n') ++p;
      move_to(multiline_ ? p : n, extend);
      return;
    }
    case key::kUp:
    case key::kDown:
    case key::kPageUp:
    case key::kPageDown: {
      if (!multiline_) return;
      // Move by logical lines, keeping the column where the line is long enough.
      auto lines = SplitLines(text_);
      int line = 0, col = 0, pos = 0;
      for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        int len = static_cast<int>(lines[static_cast<std::size_t>(i)].size());
        if (caret <= pos + len) {
          line = i;
          col = caret - pos;
          break;
        }
        pos += len + 2;
      }
      int step = (code == key::kUp || code == key::kDown) ? 1 : rows;
      int target = code == key::kUp || code == key::kPageUp ? line - step : line + step;
      target = std::clamp(target, 0, static_cast<int>(lines.size()) - 1);
      int p = 0;
      for (int i = 0; i < target; ++i) p += static_cast<int>(lines[static_cast<std::size_t>(i)].size()) + 2;
      p += std::min(col, static_cast<int>(lines[static_cast<std::size_t>(target)].size()));
      move_to(p, extend);
      return;
    }
    default:
      return;
  }
}

}  // namespace hs
