#pragma once
// What the top message window shows, read from the form the toolkit builds for it: its title,
// its one label and its buttons.
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace hs::support {

struct Shown {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
  os << "[" << s.title << "] \"" << s.text << "\" {";
  for (const auto& b : s.buttons) os << b << ";";
  return os << "}";
}

inline Shown TopWindow(Toolkit& tk) {
  Shown s;
  Form* f = tk.TopForm();
  if (f == nullptr) return s;
  s.title = f->self().Caption();
  for (const auto& c : f->controls()) {
    if (c->kind() == Kind::kLabel && s.text.empty()) s.text = c->Caption();
    if (c->kind() == Kind::kButton) s.buttons.push_back(StripAccess(c->Caption()));
  }
  return s;
}

// The captions a button set shows, without their access markers.
inline std::vector<std::string> ButtonsOf(Buttons b) {
  if (b == Buttons::kOk) return {"OK"};
  if (b == Buttons::kOkCancel) return {"OK", "Cancel"};
  return {"Retry", "Cancel"};
}

}  // namespace hs::support
