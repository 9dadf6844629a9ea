// Screen geometry and the drawing primitives every kind of control paints with.
#include <algorithm>
#include <vector>

#include "toolkit/paint.h"
#include "toolkit/menu.h"

namespace hs {

namespace box {
constexpr std::uint8_t kSingle[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr std::uint8_t kDouble[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
}  // namespace box

void Canvas::Put(int r, int c, std::uint8_t ch, int fg, int bg) {
  if (r < clip.top || r >= clip.top + clip.height || c < clip.left || c >= clip.left + clip.width) return;
  grid.Put(r, c, ch, static_cast<std::uint8_t>(fg & 15), static_cast<std::uint8_t>(bg & 15));
}

void Canvas::Text(int r, int c, const std::string& s, int fg, int bg) {
  if (r < clip.top || r >= clip.top + clip.height || r < 0 || r >= grid.rows()) return;
  const int from = std::max({c, clip.left, 0});
  const int to = std::min({c + static_cast<int>(s.size()), clip.left + clip.width, grid.cols()});
  for (int x = from; x < to; ++x)
    grid.at(r, x) = Cell{static_cast<std::uint8_t>(s[static_cast<std::size_t>(x - c)]), static_cast<std::uint8_t>(fg & 15),
                         static_cast<std::uint8_t>(bg & 15)};
}

void Canvas::Fill(const Rect& rc, std::uint8_t ch, int fg, int bg) {
  const Rect in = rc.Intersect(clip);
  if (in.Empty()) return;
  grid.Fill(in.top, in.left, in.height, in.width,
            Cell{ch, static_cast<std::uint8_t>(fg & 15), static_cast<std::uint8_t>(bg & 15)});
}

void Canvas::Box(const Rect& rc, Border b, int fg, int bg) {
  if (b == Border::kNone || rc.height < 2 || rc.width < 2) return;
  const std::uint8_t* k = b == Border::kDouble ? box::kDouble : box::kSingle;
  int r1 = rc.top + rc.height - 1, c1 = rc.left + rc.width - 1;
  // The edges as fills, so only the part inside the clip costs anything.
  Fill(Rect{rc.top, rc.left + 1, 1, rc.width - 2}, k[4], fg, bg);
  Fill(Rect{r1, rc.left + 1, 1, rc.width - 2}, k[4], fg, bg);
  Fill(Rect{rc.top + 1, rc.left, rc.height - 2, 1}, k[5], fg, bg);
  Fill(Rect{rc.top + 1, c1, rc.height - 2, 1}, k[5], fg, bg);
  Put(rc.top, rc.left, k[0], fg, bg);
  Put(rc.top, c1, k[1], fg, bg);
  Put(r1, rc.left, k[2], fg, bg);
  Put(r1, c1, k[3], fg, bg);
}

CellPos Layout::Origin(const Control& c) {
  if (c.kind() == Kind::kForm) return {c.Top(), c.Left()};
  const Control::Placement& p = Place(*c.container());
  return {p.row + c.Top(), p.col + c.Left()};
}

// Asked for every control painted, so kept per container until the form's layout changes.
const Control::Placement& Layout::Place(const Control& c) {
  Control::Placement& p = c.placement_;
  const unsigned epoch = c.form().layout_epoch();
  if (p.epoch == epoch) return p;
  if (c.kind() == Kind::kForm) {
    const Form& f = c.form();
    p.row = f.InteriorTop();
    p.col = f.InteriorLeft();
    p.clip = Rect{p.row, p.col, c.InnerHeight(), c.InnerWidth()};
  } else {
    const CellPos o = Origin(c);
    p.row = o.row + 1;
    p.col = o.col + 1;
    p.clip = Rect{p.row, p.col, c.InnerHeight(), c.InnerWidth()}.Intersect(Place(*c.container()).clip);
  }
  p.epoch = epoch;
  return p;
}

CellPos Layout::ContentOrigin(const Control& c) {
  const Control::Placement& p = Place(c);
  return {p.row, p.col};
}

Rect Layout::Bounds(const Control& c) {
  CellPos p = Origin(c);
  return Rect{p.row, p.col, c.Height(), c.Width()};
}

Rect Layout::ContentClip(const Control& c) { return Place(c).clip; }

Rect Layout::Visible(const Control& c) {
  if (c.kind() == Kind::kForm) return Bounds(c);
  return Bounds(c).Intersect(ContentClip(*c.container()));
}

Rect Layout::Painted(const Control& c) {
  if (c.kind() == Kind::kForm) return Bounds(c);
  Rect b = Bounds(c);
  // A bar of no width still paints its column; a frame's caption may run past its corner.
  b.width = std::max(b.width, 1);
  b.height = std::max(b.height, 1);
  // The caption's length with its marks is a bound, and cheaper to have than the letters shown.
  if (c.kind() == Kind::kFrame && !c.Caption().empty())
    b.width = std::max(b.width, 4 + static_cast<int>(c.Caption().size()));
  return b.Intersect(ContentClip(*c.container()));
}

void CaptionWithAccess(Canvas& cv, int r, int c, const std::string& caption, int fg, int bg, int access_fg) {
  int pos;
  std::string plain = StripAccess(caption, &pos);
  cv.Text(r, c, plain, fg, bg);
  if (pos >= 0 && access_fg >= 0) cv.Put(r, c + pos, static_cast<std::uint8_t>(plain[static_cast<std::size_t>(pos)]), access_fg, bg);
}

void Painter::PaintForm(const Form& f, bool active, const MenuState& menus, std::span<Painter* const> painters) {
  const auto& controls = f.controls();
  // By painter: the first row to paint. Under the topmost opaque control that covers an area
  // nothing shows there, the form's own row included (0).
  for (Painter* p : painters) p->first_ = 0;
  std::size_t open = painters.size();
  for (std::size_t k = controls.size(); k-- > 1 && open > 0;) {
    const Control& c = *controls[k];
    if (!c.Opaque() || !c.Placed() || !c.Shown()) continue;
    const Rect visible = Layout::Visible(c);
    for (Painter* p : painters)
      if (p->first_ == 0 && visible.Covers(p->area_)) {
        p->first_ = k;
        --open;
      }
  }
  const Rect bounds = Layout::Bounds(f.self());
  for (std::size_t i = 0; i < painters.size(); ++i) {
    Painter& p = *painters[i];
    if (p.first_ != 0 || bounds.Intersect(p.area_).Empty()) continue;
    f.self().Paint(p, active);
    if (f.HasMenuBar()) PaintMenuBar(p, f, menus);
  }
  // Below the lowest of those rows no area shows anything.
  std::size_t from = controls.size();
  for (const Painter* p : painters) from = std::min(from, p->first_);
  for (std::size_t k = 1; k < controls.size(); ++k) {
    const Control& c = *controls[k];
    const bool focused = f.focused() == &c;
    // Controls outside an area cannot change it; a focused one that shows the cursor still
    // says where it goes.
    const bool says_cursor = focused && active && c.ShowsCursor();
    if (k < from && !says_cursor) continue;
    if (!c.Placed() || !c.Shown()) continue;
    const Rect painted = Layout::Painted(c);
    for (std::size_t i = 0; i < painters.size(); ++i)
      if (says_cursor || (k >= painters[i]->first_ && !painted.Intersect(painters[i]->area_).Empty()))
        c.Paint(*painters[i], focused && active);
  }
}

}  // namespace hs
