#pragma once
// Screen geometry of forms and controls, shared by painting and mouse hit-testing.
#include <optional>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace hs {

struct Rect {
  int top = 0, left = 0, height = 0, width = 0;
  bool Contains(int r, int c) const { return r >= top && r < top + height && c >= left && c < left + width; }
  Rect Intersect(const Rect& o) const;
};

struct CellPos {
  int row = 0, col = 0;
};

struct Layout {
  static CellPos Origin(const Control& c);         // top-left corner on screen
  static CellPos ContentOrigin(const Control& c);  // where the children of a form or frame start
  static Rect Bounds(const Control& c);
  static Rect ContentClip(const Control& c);       // the part of a container its children may use
  static Rect Visible(const Control& c);           // bounds clipped by the containers
  static Rect Inside(const Rect& r) { return Rect{r.top + 1, r.left + 1, r.height - 2, r.width - 2}; }
};

struct Canvas {
  Grid& grid;
  Rect clip;
  void Put(int r, int c, std::uint8_t ch, int fg, int bg);
  void Text(int r, int c, const std::string& s, int fg, int bg);
  void Fill(const Rect& rc, std::uint8_t ch, int fg, int bg);
  void Box(const Rect& rc, Border b, int fg, int bg);
};

struct MenuState;

class Painter {
 public:
  Painter(Toolkit& t, Grid& g) : tk(t), grid(g) {}
  // The form with its menu bar and controls; `menus` tells which title is open.
  void PaintForm(const Form& f, bool active, const MenuState& menus);
  // Draws within the part of the container a control may use.
  Canvas CanvasFor(const Control& c) { return Canvas{grid, Layout::ContentClip(*c.container()).Intersect(Screen())}; }
  Rect Screen() const { return Rect{0, 0, grid.rows(), grid.cols()}; }
  int Scheme(int entry) const { return tk.Scheme(entry); }
  Toolkit& tk;
  Grid& grid;
  std::optional<CursorPos> cursor;
};

// Draws a caption with its access letter in access_fg (none when access_fg < 0).
void CaptionWithAccess(Canvas& cv, int r, int c, const std::string& caption, int fg, int bg, int access_fg);

}  // namespace hs
