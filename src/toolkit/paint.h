#pragma once
// Screen geometry of forms and controls, shared by painting and mouse hit-testing.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace hs {

struct CellPos {
  int row = 0, col = 0;
};

struct Layout {
  static CellPos Origin(const Control& c);         // top-left corner on screen
  static CellPos ContentOrigin(const Control& c);  // where the children of a form or frame start
  static Rect Bounds(const Control& c);
  static Rect ContentClip(const Control& c);       // the part of a container its children may use
  static Rect Visible(const Control& c);           // bounds clipped by the containers
  // Every cell painting the control may write: its visible bounds, and a frame's caption where
  // it is wider than the frame.
  static Rect Painted(const Control& c);
  static Rect Inside(const Rect& r) { return Rect{r.top + 1, r.left + 1, r.height - 2, r.width - 2}; }

 private:
  static const Control::Placement& Place(const Control& c);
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
  // Paints only within `area`, a part of the screen.
  Painter(Toolkit& t, Grid& g, Rect area) : tk(t), grid(g), area_(area.Intersect(Rect{0, 0, g.rows(), g.cols()})) {}
  // The form with its menu bar and controls, into each painter's area; `menus` tells which
  // title is open. Each control's place is worked out once for all the areas.
  static void PaintForm(const Form& f, bool active, const MenuState& menus, std::span<Painter* const> painters);
  // Draws within the part of the container a control may use.
  Canvas CanvasFor(const Control& c) { return Canvas{grid, Layout::ContentClip(*c.container()).Intersect(Screen())}; }
  // The part of the screen being painted; every canvas clips to it.
  Rect Screen() const { return area_; }
  int Scheme(int entry) const { return tk.Scheme(entry); }
  Toolkit& tk;
  Grid& grid;
  std::optional<CursorPos> cursor;

 private:
  Rect area_;
  std::size_t first_ = 0;  // PaintForm's: the first control row to paint in this area
};

// Draws a caption with its access letter in access_fg (none when access_fg < 0).
void CaptionWithAccess(Canvas& cv, int r, int c, const std::string& caption, int fg, int bg, int access_fg);

}  // namespace hs
