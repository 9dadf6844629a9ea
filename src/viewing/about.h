#pragma once
#include "records/program.h"
#include "toolkit/toolkit.h"

namespace hs {

// Shows the About window modally.
void ShowAbout(Program& p);

// The form `About` of module ABOUT.
class About : public Form {
 public:
  explicit About(Toolkit& tk);

 protected:
  void Load() override;
};

}  // namespace hs
