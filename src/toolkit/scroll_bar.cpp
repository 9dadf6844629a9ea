/*
 * Turns keys, presses and wheel turns into steps of one clamped value, and draws that value as a
 * thumb between two arrows. Every step goes through SetValue, which repaints and reports real
 * changes only. Press and Paint place the thumb with the same function, so what is clicked matches
 * what is drawn.
 */
#include "toolkit/scroll_bar.h"

#include <algorithm>
#include <cstdlib>

#include "platform/terminal/input.h"
#include "toolkit/paint.h"

namespace hs {

int ThumbRow(int offset, int span, int track) {
  if (span <= 0 || track <= 0) return 0;
  // Adding span / 2 rounds to the nearest row: offset 5 of span 10 in a track of 9 gives (5 * 8 +
  // 5) / 10 = 4, the middle. The absolute offset lets a range running from high to low work too.
  return (std::abs(offset) * (track - 1) + span / 2) / span;
}

bool ScrollBar::ApplyFlag(const std::string& k, const std::string& v) {
  if (k == "min") min_ = FlagNumber(k, v);
  else if (k == "max") max_ = FlagNumber(k, v);
  else if (k == "value") value_ = FlagNumber(k, v);
  else if (k == "small") small_ = FlagNumber(k, v);
  else if (k == "large") large_ = FlagNumber(k, v);
  else return Control::ApplyFlag(k, v);
  return true;
}

// min_ may be above max_, and std::clamp needs its bounds in order.
void ScrollBar::Configured() { value_ = std::clamp(value_, std::min(min_, max_), std::max(min_, max_)); }

void ScrollBar::SetValue(int v) {
  v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  // A handler that sets the same value again stops here instead of calling itself forever.
  if (v == value_) return;
  value_ = v;
  Invalidate();
  if (on_change) on_change(*this);
}

void ScrollBar::Key(int code, int, int ch) {
  if (ch != 0) return;
  if (code == key::kUp) Step(-small_);
  else if (code == key::kDown) Step(small_);
  else if (code == key::kPageUp) Step(-large_);
  else if (code == key::kPageDown) Step(large_);
}

bool ScrollBar::Press(int row, int) {
  Rect b = Layout::Bounds(*this);
  int rel = row - b.top;
  // The arrows take the first and last rows, so the track is two shorter and its rows start at rel
  // 1. A press on the thumb itself does nothing.
  int thumb = ThumbRow(value_ - min_, std::abs(max_ - min_), b.height - 2);
  if (rel == 0) Step(-small_);
  else if (rel == b.height - 1) Step(small_);
  else if (rel - 1 < thumb) Step(-large_);
  else if (rel - 1 > thumb) Step(large_);
  return false;
}

bool ScrollBar::Wheel(int dir) {
  Step(dir * small_);
  return true;
}

void ScrollBar::Paint(Painter& p, bool focused) const {
  Rect b = Layout::Bounds(*this);
  Canvas cv = p.CanvasFor(*this);
  int fg = Usable() ? ForeColor() : p.Scheme(scheme::kDisabled);
  int bg = BackColor();
  int afg = focused ? p.Scheme(scheme::kFocusText) : fg;
  int abg = focused ? p.Scheme(scheme::kFocusBack) : bg;
  int col = b.left;
  for (int r = b.top; r < b.top + b.height; ++r) cv.Put(r, col, 0xB0, fg, bg);
  cv.Put(b.top, col, 0x1E, afg, abg);
  cv.Put(b.top + b.height - 1, col, 0x1F, afg, abg);
  int track = b.height - 2;
  if (track > 0) cv.Put(b.top + 1 + ThumbRow(value_ - min_, std::abs(max_ - min_), track), col, 0xFE, fg, bg);
}

}  // namespace hs
