#pragma once
// The vertical scroll bar, and where a thumb sits in any scroll bar's track.
#include "toolkit/toolkit.h"

namespace hs {

// Row of the thumb within a track of `track` cells, for `offset` steps of `span` (0 when span is 0).
int ThumbRow(int offset, int span, int track);

class ScrollBar final : public Control {
 public:
  ScrollBar(Form& form, const ControlSpec& spec) : Control(form, spec) {}
  int value() const { return value_; }
  void SetValue(int v);
  int min() const { return min_; }
  int max() const { return max_; }
  bool TakesFocus() const override { return true; }
  void Paint(Painter& p, bool focused) const override;
  void Key(int code, int shift, int ch) override;
  bool Press(int row, int col) override;
  bool Wheel(int dir) override;

 private:
  bool ApplyFlag(const std::string& key, const std::string& value) override;
  void Configured() override;
  void Step(int by) { SetValue(value_ + by); }
  int min_ = 0, max_ = 0, value_ = 0, small_ = 1, large_ = 1;
};

}  // namespace hs
