// The message window: a form built on the fly with the text, a title and a row of buttons.
#include <algorithm>

#include "platform/terminal/input.h"
#include "toolkit/toolkit.h"

namespace hs {

int Toolkit::MessageBox(const std::string& text, Buttons buttons, const std::string& title) {
  std::vector<std::string> lines = SplitLines(text);
  int text_w = 0;
  for (auto& l : lines) text_w = std::max(text_w, static_cast<int>(l.size()));
  struct B {
    const char* caption;
    int answer;
  };
  std::vector<B> bs;
  if (buttons == Buttons::kOk) bs = {{"&OK", answer::kOk}};
  else if (buttons == Buttons::kOkCancel) bs = {{"&OK", answer::kOk}, {"&Cancel", answer::kCancel}};
  else bs = {{"&Retry", answer::kRetry}, {"&Cancel", answer::kCancel}};
  int esc_answer = buttons == Buttons::kOk ? answer::kOk : answer::kCancel;
  const int bw = 12, gap = 3;
  int buttons_w = static_cast<int>(bs.size()) * bw + (static_cast<int>(bs.size()) - 1) * gap;
  int inner_w = std::max({text_w + 4, buttons_w + 4, static_cast<int>(title.size()) + 6, 30});
  int text_h = static_cast<int>(lines.size());
  int inner_h = 1 + text_h + 1 + 3;
  int width = std::min(inner_w + 2, screen_size_.cols);
  int height = std::min(inner_h + 2, screen_size_.rows);
  std::vector<std::string> captions;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < bs.size(); ++i) names.push_back("cmdButton" + std::to_string(i));
  std::vector<ControlSpec> specs;
  specs.push_back({Kind::kForm, "MessageBox", -1, nullptr, 0, 0, height, width, title.c_str(), 0, 7, "center"});
  specs.push_back({Kind::kLabel, "lblText", -1, "MessageBox", 1, 2, text_h, inner_w - 4, text.c_str(), 0, 7, ""});
  int left = (inner_w - buttons_w) / 2;
  for (std::size_t i = 0; i < bs.size(); ++i)
    specs.push_back({Kind::kButton, names[i].c_str(), -1, "MessageBox", text_h + 2, left + static_cast<int>(i) * (bw + gap), 3,
                     bw, bs[i].caption, 0, 7, ""});
  int result = esc_answer;
  Form box(*this, specs);
  for (std::size_t i = 0; i < bs.size(); ++i) {
    Control& b = box.Ctl(names[i]);
    int ans = bs[i].answer;
    b.on_click = [&result, &box, ans](Control&) {
      result = ans;
      box.Unload();
    };
    b.on_key_press = [&result, &box, esc_answer](Control&, int& ch) {
      if (ch == key::kEscape) {
        result = esc_answer;
        ch = 0;
        box.Unload();
      }
    };
  }
  box.on_load = [&](Form& f) { f.SetFocus(f.Ctl(names[0])); };
  box.ShowModal();
  return result;
}

}  // namespace hs
