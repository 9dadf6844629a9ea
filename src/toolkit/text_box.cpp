/*
 * Edits one line of text with a selection, or shows many lines as a scrolling view; multiline_
 * decides which path keys, presses and painting take. Edits all go through Replace, which stores
 * the text, moves the caret and then reports the change. Caret moves keep scroll_left_ following
 * the caret, while the view moves scroll_top_ over the wrapped rows. Those rows are worked out
 * anew from the text and width each time, so scrolling, hit-testing and painting agree on them.
 */
#include "toolkit/text_box.h"

#include <algorithm>
#include <cstdlib>

#include "platform/terminal/input.h"
#include "toolkit/controls.h"
#include "toolkit/scroll_bar.h"

namespace hs {

namespace {
constexpr int kDelChar = 127;  // a control character, never inserted as text
}  // namespace

bool TextBox::ApplyFlag(const std::string& k, const std::string& v) {
  if (k == "multiline" && v.empty()) multiline_ = true;
  else if (k == "scrollbar" && v.empty()) scrollbar_ = true;
  else if (k == "locked" && v.empty()) locked_ = true;
  else if (k == "border") return ParseBorder(v, border_);
  else return Control::ApplyFlag(k, v);
  return true;
}

void TextBox::CaptionSet() {
  // The new text may be shorter than the old one, so the selection and the view's top row are
  // brought back into range.
  ClampSelection();
  if (scroll_top_ > 0) SetScrollTop(scroll_top_);
}

int TextBox::TextCols() const {
  int w = InnerWidth();
  if (multiline_ && scrollbar_) --w;
  // Never below 1: DisplayLines advances by this width and would loop forever on 0.
  return std::max(1, w);
}

std::vector<std::string> TextBox::DisplayLines() const {
  std::vector<std::string> out;
  int w = TextCols();
  for (auto& line : SplitLines(Text())) {
    // The wrapping loop yields nothing for an empty line, so it gets its row here. At width 10 a
    // line of 25 characters becomes rows of 10, 10 and 5.
    if (line.empty()) {
      out.emplace_back();
      continue;
    }
    // Wrap long lines so nothing is hidden beyond the right edge.
    for (std::size_t i = 0; i < line.size(); i += static_cast<std::size_t>(w)) out.push_back(line.substr(i, w));
  }
  return out;
}

void TextBox::SetScrollTop(int line) {
  if (!multiline_) return;
  // The last row stops at the bottom of the box: 30 rows in a height of 10 allow a top of at most
  // 20, and text that fits allows only 0.
  int max_top = std::max(0, static_cast<int>(DisplayLines().size()) - InnerHeight());
  int v = std::clamp(line, 0, max_top);
  if (v != scroll_top_) {
    scroll_top_ = v;
    Invalidate();
  }
}

void TextBox::ClampSelection() {
  int n = static_cast<int>(Text().size());
  // The start goes first, because the room left for the length depends on it.
  sel_start_ = std::clamp(sel_start_, 0, n);
  sel_length_ = std::clamp(sel_length_, 0, n - sel_start_);
}

void TextBox::SetSelStart(int v) {
  caret_left_ = false;
  sel_start_ = v;
  sel_length_ = 0;
  ClampSelection();
  KeepCaretVisible();
  Invalidate();
}

void TextBox::SetSelLength(int v) {
  caret_left_ = false;
  sel_length_ = v;
  ClampSelection();
  KeepCaretVisible();
  Invalidate();
}

void TextBox::KeepCaretVisible() {
  if (multiline_) return;  // a view has no caret to follow
  int w = TextCols();
  int caret = Caret();
  if (caret < scroll_left_) scroll_left_ = caret;
  // Scrolls just far enough to put the caret in the last column: width 10 and caret 12 give 12 -
  // 10 + 1 = 3, showing positions 3 to 12.
  if (caret > scroll_left_ + w - 1) scroll_left_ = caret - w + 1;
  scroll_left_ = std::max(0, scroll_left_);
}

void TextBox::Key(int code, int shift_state, int ch) {
  if (multiline_) {
    if (ch == 0) ViewKey(code);
    return;
  }
  EditKey(code, (shift_state & shift::kShift) != 0, ch);
}

// A read-only view: the navigation keys move the view itself.
void TextBox::ViewKey(int code) {
  int rows = std::max(1, InnerHeight());
  switch (code) {
    case key::kUp: ScrollBy(-1); return;
    case key::kDown: ScrollBy(1); return;
    case key::kPageUp: ScrollBy(-rows); return;
    case key::kPageDown: ScrollBy(rows); return;
    case key::kHome: SetScrollTop(0); return;
    // Any number beyond the end will do, as SetScrollTop clamps it to the last full page.
    case key::kEnd: SetScrollTop(1 << 30); return;
    default: return;
  }
}

void TextBox::Replace(const std::string& s) {
  if (locked_) return;
  const std::string& old = Text();
  std::string t = old.substr(0, static_cast<std::size_t>(sel_start_)) + s +
                  old.substr(static_cast<std::size_t>(sel_start_ + sel_length_));
  // Compared before StoreText, since old may refer to the very text being replaced.
  bool changed = t != old;
  sel_start_ += static_cast<int>(s.size());
  sel_length_ = 0;
  caret_left_ = false;
  StoreText(std::move(t));
  // Clamped against the new text, and before on_change, so that a handler sees a selection that
  // fits.
  ClampSelection();
  KeepCaretVisible();
  if (changed && on_change) on_change(*this);
}

void TextBox::MoveCaret(int pos, bool extend) {
  pos = std::clamp(pos, 0, static_cast<int>(Text().size()));
  if (extend) {
    // The anchor is the end of the selection that stays put. With start 5, length 3 and the caret
    // at the left, the anchor is 8; extending to 4 gives start 4 and length 4. Crossing the anchor
    // flips caret_left_.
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
}

void TextBox::EditKey(int code, bool extend, int ch) {
  int n = static_cast<int>(Text().size());
  if (ch >= key::kSpace && ch != kDelChar) {
    Replace(std::string(1, static_cast<char>(ch)));
    return;
  }
  if (ch == key::kBackspace) {
    if (locked_) return;
    // With nothing selected, the character before the caret is selected so that Replace removes
    // it. At position 0 the text stays the same and no change is reported.
    if (sel_length_ == 0 && sel_start_ > 0) {
      --sel_start_;
      sel_length_ = 1;
      caret_left_ = false;
    }
    Replace("");
    return;
  }
  if (ch != 0) return;
  switch (code) {
    case key::kDelete:
      // Replace refuses locked text as well, but leaving here keeps the selection from being
      // widened first.
      if (locked_) return;
      if (sel_length_ == 0 && sel_start_ < n) sel_length_ = 1;
      Replace("");
      return;
    case key::kLeft:
      // Without Shift, an existing selection collapses to its left edge instead of moving the
      // caret one further.
      if (!extend && sel_length_ > 0) MoveCaret(sel_start_, false);
      else MoveCaret(Caret() - 1, extend);
      return;
    case key::kRight:
      if (!extend && sel_length_ > 0) MoveCaret(sel_start_ + sel_length_, false);
      else MoveCaret(Caret() + 1, extend);
      return;
    case key::kHome: MoveCaret(0, extend); return;
    case key::kEnd: MoveCaret(n, extend); return;
    default: return;
  }
}

bool TextBox::Press(int row, int col) {
  Rect in = Layout::Bounds(*this);
  if (border() != Border::kNone) in = Layout::Inside(in);
  if (!multiline_) {
    // A press beyond the end of the text lands at its end, through the clamping in SetSelStart.
    SetSelStart(scroll_left_ + std::max(0, col - in.left));
    return false;
  }
  // The bar stands in the column right after the text: with 20 inner columns the text has 19 and
  // the bar is at in.left + 19.
  if (!scrollbar_ || col != in.left + TextCols()) return false;
  int rows = InnerHeight();
  int lines = static_cast<int>(DisplayLines().size());
  int thumb = ThumbRow(scroll_top_, std::max(0, lines - rows), rows - 2);
  if (row == in.top) ScrollBy(-1);
  else if (row == in.top + rows - 1) ScrollBy(1);
  else if (row - in.top - 1 < thumb) ScrollBy(-rows);
  else if (row - in.top - 1 > thumb) ScrollBy(rows);
  return false;
}

bool TextBox::Wheel(int dir) {
  if (multiline_) ScrollBy(3 * dir);
  // True even for a single line, which keeps the toolkit from passing the wheel on to the focused
  // control.
  return true;
}

void TextBox::PaintScrollBar(Painter& p, const Rect& in, int lines) const {
  Canvas sb = p.CanvasFor(*this);
  int fg = ForeColor(), bg = BackColor();
  int col = in.left + in.width - 1;
  int track = in.height - 2;
  for (int i = 0; i < track; ++i) sb.Put(in.top + 1 + i, col, 0xB0, fg, bg);
  sb.Put(in.top, col, 0x1E, fg, bg);
  sb.Put(in.top + in.height - 1, col, 0x1F, fg, bg);
  if (track > 0) sb.Put(in.top + 1 + ThumbRow(scroll_top_, std::max(0, lines - in.height), track), col, 0xFE, fg, bg);
}

void TextBox::Paint(Painter& p, bool focused) const {
  Rect b = Layout::Bounds(*this);
  Canvas cv = p.CanvasFor(*this);
  int fg = Usable() ? ForeColor() : p.Scheme(scheme::kDisabled);
  int bg = BackColor();
  cv.Fill(b, ' ', fg, bg);
  Rect in = b;
  if (border() != Border::kNone) {
    cv.Box(b, border(), fg, bg);
    in = Layout::Inside(b);
  }
  int cols = TextCols();
  // Clipped to the text columns, which leaves the scroll bar's column out.
  Canvas inner{p.grid, cv.clip.Intersect(Rect{in.top, in.left, in.height, cols})};
  if (multiline_) {
    auto lines = DisplayLines();
    for (int i = 0; i < in.height && scroll_top_ + i < static_cast<int>(lines.size()); ++i)
      inner.Text(in.top + i, in.left, lines[static_cast<std::size_t>(scroll_top_ + i)], fg, bg);
    if (scrollbar_ && in.height >= 2) PaintScrollBar(p, in, static_cast<int>(lines.size()));
    if (focused) p.cursor = CursorPos{in.top, in.left};
    return;
  }
  int sfg = p.Scheme(scheme::kSelectionText), sbg = p.Scheme(scheme::kSelectionBack);
  const std::string& t = Text();
  for (int i = 0; i < cols && scroll_left_ + i < static_cast<int>(t.size()); ++i) {
    int idx = scroll_left_ + i;
    // The selection is highlighted only while the box has the focus, though it is kept without it.
    bool sel = focused && idx >= sel_start_ && idx < sel_start_ + sel_length_;
    inner.Put(in.top, in.left + i, static_cast<std::uint8_t>(t[static_cast<std::size_t>(idx)]), sel ? sfg : fg, sel ? sbg : bg);
  }
  // The caret may stand one past the last character; the clamp keeps the cursor within the text
  // columns.
  if (focused) p.cursor = CursorPos{in.top, in.left + std::clamp(Caret() - scroll_left_, 0, cols - 1)};
}

}  // namespace hs
