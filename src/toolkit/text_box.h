#pragma once
// The text box: a single line to edit, or a read-only view of many lines with a scroll bar.
#include <string>
#include <vector>

#include "toolkit/paint.h"

namespace hs {

class TextBox final : public Control {
 public:
  TextBox(Form& form, const ControlSpec& spec) : Control(form, spec) {}
  bool multiline() const { return multiline_; }
  int sel_start() const { return sel_start_; }
  int sel_length() const { return sel_length_; }
  void SetSelStart(int v);
  void SetSelLength(int v);
  int scroll_top() const { return scroll_top_; }
  void SetScrollTop(int line);

  bool TakesFocus() const override { return true; }
  bool ShowsCursor() const override { return true; }
  bool Opaque() const override { return true; }
  void Paint(Painter& p, bool focused) const override;
  void Key(int code, int shift, int ch) override;
  bool Press(int row, int col) override;
  bool Wheel(int dir) override;

 private:
  bool ApplyFlag(const std::string& key, const std::string& value) override;
  void Resized() override { SetScrollTop(scroll_top_); }
  void CaptionSet() override;
  int TextCols() const;  // columns for text, less the scroll bar
  std::vector<std::string> DisplayLines() const;
  int Caret() const { return caret_left_ ? sel_start_ : sel_start_ + sel_length_; }
  void ClampSelection();
  void KeepCaretVisible();
  void ScrollBy(int lines) { SetScrollTop(scroll_top_ + lines); }
  void ViewKey(int code);
  void EditKey(int code, bool extend, int ch);
  void Replace(const std::string& s);
  void MoveCaret(int pos, bool extend);
  void PaintScrollBar(Painter& p, const Rect& inner, int lines) const;

  bool multiline_ = false;  // multi-line boxes are read-only views
  bool scrollbar_ = false;
  bool locked_ = false;
  int sel_start_ = 0, sel_length_ = 0;
  bool caret_left_ = false;  // a selection made leftwards has its caret at its start
  int scroll_top_ = 0;
  int scroll_left_ = 0;
};

}  // namespace hs
