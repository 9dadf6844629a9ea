#include "shell/mono_styles.h"

namespace hs {

MonoStyles MonoStylesOf(const Toolkit& tk) {
  MonoStyles m{};
  auto mark = [&m](int fg, int bg, std::uint8_t a) { m[static_cast<std::size_t>((fg & 15) * 16 + (bg & 15))] |= a; };
  auto s = [&tk](int entry) { return tk.Scheme(entry); };
  // Intensity as a PC shows it: bright text bold, disabled text dim, so a disabled control and
  // the flashing label (bright white against dark grey) keep their looks.
  for (int bg = 0; bg < 16; ++bg) {
    for (int fg = 9; fg < 16; ++fg) mark(fg, bg, attr::kBold);
    mark(s(scheme::kDisabled), bg, attr::kDim);
  }
  mark(s(scheme::kMenuSelText), s(scheme::kMenuSelBack), attr::kReverse);
  mark(s(scheme::kFocusText), s(scheme::kFocusBack), attr::kReverse);
  mark(s(scheme::kSelectionText), s(scheme::kSelectionBack), attr::kReverse);
  // Access letters keep their own colour on whatever background their caption has.
  for (int bg = 0; bg < 16; ++bg) {
    mark(s(scheme::kMenuAccess), bg, attr::kUnderline);
    mark(s(scheme::kAccess), bg, attr::kUnderline);
  }
  mark(s(scheme::kMenuAccess), s(scheme::kMenuSelBack), attr::kReverse);
  mark(s(scheme::kFocusAccess), s(scheme::kFocusBack), attr::kReverse | attr::kUnderline);
  return m;
}

}  // namespace hs
