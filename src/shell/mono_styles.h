#pragma once
// What marks selection, focus and access letters on a terminal without colours: the colour pairs
// the toolkit's scheme gives those roles, mapped to reverse video and underline.
#include "platform/terminal/renderer.h"
#include "toolkit/toolkit.h"

namespace hs {

MonoStyles MonoStylesOf(const Toolkit& tk);

}  // namespace hs
