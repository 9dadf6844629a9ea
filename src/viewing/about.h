#pragma once
#include "toolkit/toolkit.h"

namespace hs {

// Shows the About window modally.
void ShowAbout(Toolkit& tk);

// The About window.
class About : public Form {
 public:
  explicit About(Toolkit& tk);

 protected:
  void Load() override;
};

}  // namespace hs
