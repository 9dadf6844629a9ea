// The message window: a form built on the fly with the text, a title and a row of buttons.
#include <algorithm>

#include "platform/terminal/input.h"
#include "toolkit/toolkit.h"

namespace hs {
namespace {

struct Choice {
  const char* caption;
  int answer;
};

// The form `MessageBox` over a description made for its text, title and buttons.
class MessageWindowForm : public Form {
 public:
  // Button i is looked up by names[i] and answers choices[i], so the two vectors must run in
  // parallel, and names must not be empty. The result starts as the Esc answer, so a window
  // unloaded without any button pressed still returns something valid.
  MessageWindowForm(Toolkit& tk, const std::vector<ControlSpec>& specs, const std::vector<Choice>& choices,
                    const std::vector<std::string>& names, int esc_answer)
      : Form(tk, specs), first_(names.front()), esc_answer_(esc_answer), result_(esc_answer) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      Control& b = Ctl(names[i]);
      const int answer = choices[i].answer;
      b.on_click = [this, answer](Control&) { Answer(answer); };
      b.on_key_press = [this](Control&, int& ch) {
        if (ch != key::kEscape) return;
        // A zeroed character makes the toolkit's key handling stop here; otherwise it would go on
        // to hand the key to a button whose form is already unloading.
        ch = 0;
        Answer(esc_answer_);
      };
    }
  }
  int result() const { return result_; }

 protected:
  void Load() override { SetFocus(Ctl(first_)); }

 private:
  void Answer(int answer) {
    // Stored before Unload, so the answer is in place when MessageBox reads it after ShowModal
    // returns.
    result_ = answer;
    Unload();
  }
  const std::string first_;
  const int esc_answer_;
  int result_;
};

}  // namespace

int Toolkit::MessageBox(const std::string& text, Buttons buttons, const std::string& title) {
  std::vector<std::string> lines = SplitLines(text);
  int text_w = 0;
  for (auto& l : lines) text_w = std::max(text_w, static_cast<int>(l.size()));
  std::vector<Choice> bs;
  if (buttons == Buttons::kOk) bs = {{"&OK", answer::kOk}};
  else if (buttons == Buttons::kOkCancel) bs = {{"&OK", answer::kOk}, {"&Cancel", answer::kCancel}};
  else bs = {{"&Retry", answer::kRetry}, {"&Cancel", answer::kCancel}};
  // With OK as the sole button Esc has to mean OK; in the other sets it means Cancel.
  const int esc_answer = buttons == Buttons::kOk ? answer::kOk : answer::kCancel;
  const int bw = 12, gap = 3;
  int buttons_w = static_cast<int>(bs.size()) * bw + (static_cast<int>(bs.size()) - 1) * gap;
  // Retry and Cancel take 2 * 12 + 3 = 27 columns. With a 40-column text and a short title the
  // inner width is max(44, 31, ..., 30) = 44.
  int inner_w = std::max({text_w + 4, buttons_w + 4, static_cast<int>(title.size()) + 6, 30});
  int text_h = static_cast<int>(lines.size());
  // A blank row, the text, a blank row and three rows of buttons: two lines of text give 7, with
  // the buttons starting at row 4.
  int inner_h = 1 + text_h + 1 + 3;
  int width = std::min(inner_w + 2, screen_size_.cols);
  int height = std::min(inner_h + 2, screen_size_.rows);
  std::vector<std::string> names;
  // All names are built before the specs take c_str() pointers into them, since a later push_back
  // could move the strings.
  for (std::size_t i = 0; i < bs.size(); ++i) names.push_back("cmdButton" + std::to_string(i));
  std::vector<ControlSpec> specs;
  specs.push_back({Kind::kForm, "MessageBox", -1, nullptr, 0, 0, height, width, title.c_str(), 0, 7, "center"});
  specs.push_back({Kind::kLabel, "lblText", -1, "MessageBox", 1, 2, text_h, inner_w - 4, text.c_str(), 0, 7, ""});
  int left = (inner_w - buttons_w) / 2;
  for (std::size_t i = 0; i < bs.size(); ++i)
    specs.push_back({Kind::kButton, names[i].c_str(), -1, "MessageBox", text_h + 2, left + static_cast<int>(i) * (bw + gap), 3,
                     bw, bs[i].caption, 0, 7, ""});
  MessageWindowForm box(*this, specs, bs, names, esc_answer);
  box.ShowModal();
  return box.result();
}

}  // namespace hs
