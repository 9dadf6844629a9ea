#pragma once
// The text of one emulator cell, shared by the screen reader and the scrollback hook.
#include <vterm.h>

#include <string>

namespace hs::e2e {

// A cell's code points as UTF-8; empty cells read as a space, the right half of a wide
// character as nothing.
std::string CellText(const VTermScreenCell& c);

}  // namespace hs::e2e
