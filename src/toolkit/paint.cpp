// Composes the screen from the loaded forms, bottom to top, then the open drop-down menu.
#include <algorithm>

#include "toolkit/layout.h"
#include "toolkit/toolkit.h"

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
  for (std::size_t i = 0; i < s.size(); ++i) Put(r, c + static_cast<int>(i), static_cast<std::uint8_t>(s[i]), fg, bg);
}

void Canvas::Fill(const Rect& rc, std::uint8_t ch, int fg, int bg) {
  for (int r = rc.top; r < rc.top + rc.height; ++r)
    for (int c = rc.left; c < rc.left + rc.width; ++c) Put(r, c, ch, fg, bg);
}

void Canvas::Box(const Rect& rc, Border b, int fg, int bg) {
  if (b == Border::kNone || rc.height < 2 || rc.width < 2) return;
  const std::uint8_t* k = b == Border::kDouble ? box::kDouble : box::kSingle;
  int r1 = rc.top + rc.height - 1, c1 = rc.left + rc.width - 1;
  for (int c = rc.left + 1; c < c1; ++c) {
    Put(rc.top, c, k[4], fg, bg);
    Put(r1, c, k[4], fg, bg);
  }
  for (int r = rc.top + 1; r < r1; ++r) {
    Put(r, rc.left, k[5], fg, bg);
    Put(r, c1, k[5], fg, bg);
  }
  Put(rc.top, rc.left, k[0], fg, bg);
  Put(rc.top, c1, k[1], fg, bg);
  Put(r1, rc.left, k[2], fg, bg);
  Put(r1, c1, k[3], fg, bg);
}

Rect Rect::Intersect(const Rect& o) const {
  int t = std::max(top, o.top), l = std::max(left, o.left);
  int b = std::min(top + height, o.top + o.height), r = std::min(left + width, o.left + o.width);
  return Rect{t, l, std::max(0, b - t), std::max(0, r - l)};
}

CellPos Layout::Origin(const Control& c) {
  if (c.kind() == Kind::kForm) return {c.Top(), c.Left()};
  CellPos p = ContentOrigin(*c.container());
  return {p.row + c.Top(), p.col + c.Left()};
}

CellPos Layout::ContentOrigin(const Control& c) {
  if (c.kind() == Kind::kForm) return {c.form().InteriorTop(), c.form().InteriorLeft()};
  CellPos p = Origin(c);
  return {p.row + 1, p.col + 1};
}

Rect Layout::Bounds(const Control& c) {
  CellPos p = Origin(c);
  return Rect{p.row, p.col, c.Height(), c.Width()};
}

Rect Layout::ContentClip(const Control& c) {
  if (c.kind() == Kind::kForm) {
    const Form& f = c.form();
    return Rect{f.InteriorTop(), f.InteriorLeft(), c.InnerHeight(), c.InnerWidth()};
  }
  CellPos p = ContentOrigin(c);
  return Rect{p.row, p.col, c.InnerHeight(), c.InnerWidth()}.Intersect(ContentClip(*c.container()));
}

Rect Layout::Visible(const Control& c) {
  if (c.kind() == Kind::kForm) return Bounds(c);
  return Bounds(c).Intersect(ContentClip(*c.container()));
}

std::vector<MenuSpan> Layout::MenuBar(const Form& f) {
  std::vector<MenuSpan> out;
  int col = f.InteriorLeft();
  for (Control* t : f.MenuTitles()) {
    int len = static_cast<int>(StripAccess(t->Caption()).size()) + 2;
    out.push_back({t, col, len});
    col += len;
  }
  return out;
}

Rect Layout::DropDown(const Form& f, const Control& title, int title_col) {
  int w = 0;
  for (Control* item : f.MenuItems(title)) {
    int len = static_cast<int>(StripAccess(item->Caption()).size());
    if (item->Shortcut()) len += 2 + static_cast<int>(ShortcutName(item->Shortcut()).size());
    w = std::max(w, len);
  }
  int n = static_cast<int>(f.MenuItems(title).size());
  return Rect{f.self().Top() + 2, title_col - 1, n + 2, w + 4};
}

std::string Layout::ShortcutName(int code) { return "F" + std::to_string(code - key::kF1 + 1); }

namespace {

void CaptionWithAccess(Canvas& cv, int r, int c, const std::string& caption, int fg, int bg, int access_fg) {
  int pos;
  std::string plain = StripAccess(caption, &pos);
  cv.Text(r, c, plain, fg, bg);
  if (pos >= 0 && access_fg >= 0) cv.Put(r, c + pos, static_cast<std::uint8_t>(plain[static_cast<std::size_t>(pos)]), access_fg, bg);
}

int AlignedCol(Align a, int left, int width, int len) {
  if (a == Align::kCenter) return left + (width - len) / 2;
  if (a == Align::kRight) return left + width - len;
  return left;
}

}  // namespace

void Painter::PaintForm(Form& f, bool active) {
  Control& fc = f.self();
  Rect all = Layout::Bounds(fc);
  Canvas cv{grid, all.Intersect(Rect{0, 0, grid.rows(), grid.cols()})};
  int fg = fc.ForeColor(), bg = fc.BackColor();
  cv.Fill(all, ' ', fg, bg);
  int tfg = active ? tk.Scheme(scheme::kTitleText) : fg;
  int tbg = active ? tk.Scheme(scheme::kTitleBack) : bg;
  if (fc.border() != Border::kNone) {
    cv.Box(all, fc.border(), fg, bg);
    // The top border is the title bar.
    Canvas title{grid, Rect{all.top, all.left, 1, all.width}.Intersect(cv.clip)};
    for (int c = all.left; c < all.left + all.width; ++c) {
      std::uint8_t ch = grid.Contains(all.top, c) ? grid.at(all.top, c).ch : ' ';
      title.Put(all.top, c, ch, tfg, tbg);
    }
    std::string cap = fc.Caption();
    if (!cap.empty() && all.width > 4) {
      std::string t = " " + cap + " ";
      if (static_cast<int>(t.size()) > all.width - 2) t.resize(static_cast<std::size_t>(all.width - 2));
      title.Text(all.top, all.left + (all.width - static_cast<int>(t.size())) / 2, t, tfg, tbg);
    }
  }
  if (f.HasMenuBar()) {
    int row = f.InteriorTop() - 1;
    int mfg = tk.Scheme(scheme::kMenuText), mbg = tk.Scheme(scheme::kMenuBack);
    cv.Fill(Rect{row, f.InteriorLeft(), 1, fc.InnerWidth()}, ' ', mfg, mbg);
    for (auto& span : Layout::MenuBar(f)) {
      bool open = tk.menu_form_ == &f && tk.menu_title_ >= 0 && f.MenuTitles()[static_cast<std::size_t>(tk.menu_title_)] == span.title;
      int sfg = open ? tk.Scheme(scheme::kMenuSelText) : mfg;
      int sbg = open ? tk.Scheme(scheme::kMenuSelBack) : mbg;
      cv.Fill(Rect{row, span.col, 1, span.width}, ' ', sfg, sbg);
      CaptionWithAccess(cv, row, span.col + 1, span.title->Caption(), sfg, sbg,
                        span.title->Enabled() ? tk.Scheme(scheme::kMenuAccess) : -1);
    }
  }
  for (auto& c : f.controls()) {
    if (c->kind() == Kind::kForm || c->kind() == Kind::kMenu || c->kind() == Kind::kMenuItem) continue;
    if (!c->Shown()) continue;
    PaintControl(*c, f.focused() == c.get() && active);
  }
}

void Painter::PaintControl(Control& c, bool focused) {
  Rect b = Layout::Bounds(c);
  Canvas cv{grid, Layout::ContentClip(*c.container()).Intersect(Rect{0, 0, grid.rows(), grid.cols()})};
  bool usable = c.Usable();
  int fg = usable ? c.ForeColor() : tk.Scheme(scheme::kDisabled);
  int bg = c.BackColor();
  switch (c.kind()) {
    case Kind::kFrame: {
      cv.Fill(b, ' ', fg, bg);
      cv.Box(b, Border::kSingle, fg, bg);
      if (!c.Caption().empty()) cv.Text(b.top, b.left + 2, " " + StripAccess(c.Caption()) + " ", fg, bg);
      break;
    }
    case Kind::kLabel: {
      cv.Fill(b, ' ', fg, bg);
      Rect in = b;
      if (c.border() != Border::kNone) {
        cv.Box(b, c.border(), fg, bg);
        in = Rect{b.top + 1, b.left + 1, b.height - 2, b.width - 2};
      }
      Canvas inner{grid, cv.clip.Intersect(in)};
      auto lines = SplitLines(c.Caption());
      for (int i = 0; i < static_cast<int>(lines.size()) && i < in.height; ++i) {
        const std::string& s = lines[static_cast<std::size_t>(i)];
        inner.Text(in.top + i, AlignedCol(c.align(), in.left, in.width, static_cast<int>(s.size())), s, fg, bg);
      }
      break;
    }
    case Kind::kButton: {
      int cfg = fg, cbg = bg;
      if (focused) {
        cfg = tk.Scheme(scheme::kFocusText);
        cbg = tk.Scheme(scheme::kFocusBack);
      }
      cv.Fill(b, ' ', fg, bg);
      int row = b.top;
      Rect face = b;
      if (b.height >= 3) {
        cv.Box(b, focused ? Border::kDouble : Border::kSingle, fg, bg);
        row = b.top + b.height / 2;
        face = Rect{row, b.left + 1, 1, b.width - 2};
      }
      cv.Fill(face, ' ', cfg, cbg);
      std::string plain = StripAccess(c.Caption());
      int col = face.left + (face.width - static_cast<int>(plain.size())) / 2;
      Canvas inner{grid, cv.clip.Intersect(face)};
      // On the focus colours the access letter needs a brighter colour of its own to stand out.
      int access = focused ? tk.Scheme(scheme::kFocusAccess) : tk.Scheme(scheme::kAccess);
      CaptionWithAccess(inner, row, col, c.Caption(), cfg, cbg, usable ? access : -1);
      break;
    }
    case Kind::kTextBox: {
      cv.Fill(b, ' ', fg, bg);
      Rect in = b;
      if (c.border() != Border::kNone) {
        cv.Box(b, c.border(), fg, bg);
        in = Rect{b.top + 1, b.left + 1, b.height - 2, b.width - 2};
      }
      int cols = c.text_cols();
      Canvas inner{grid, cv.clip.Intersect(Rect{in.top, in.left, in.height, cols})};
      int sfg = tk.Scheme(scheme::kSelectionText), sbg = tk.Scheme(scheme::kSelectionBack);
      if (c.Multiline()) {
        auto lines = c.DisplayLines();
        for (int i = 0; i < in.height; ++i) {
          int li = c.ScrollTop() + i;
          if (li >= static_cast<int>(lines.size())) break;
          inner.Text(in.top + i, in.left, lines[static_cast<std::size_t>(li)], fg, bg);
        }
        if (c.HasScrollBar() && in.height >= 2) {
          int col = in.left + in.width - 1;
          Canvas sb{grid, cv.clip};
          int track = in.height - 2;
          for (int i = 0; i < track; ++i) sb.Put(in.top + 1 + i, col, 0xB0, fg, bg);
          sb.Put(in.top, col, 0x1E, fg, bg);
          sb.Put(in.top + in.height - 1, col, 0x1F, fg, bg);
          int max_top = std::max(0, static_cast<int>(lines.size()) - in.height);
          if (track > 0) {
            int pos = max_top == 0 ? 0 : (c.ScrollTop() * (track - 1) + max_top / 2) / max_top;
            sb.Put(in.top + 1 + pos, col, 0xFE, fg, bg);
          }
        }
      } else {
        const std::string& t = c.Text();
        int start = c.scroll_left_;
        for (int i = 0; i < cols && start + i < static_cast<int>(t.size()); ++i) {
          int idx = start + i;
          bool sel = focused && idx >= c.SelStart() && idx < c.SelStart() + c.SelLength();
          inner.Put(in.top, in.left + i, static_cast<std::uint8_t>(t[static_cast<std::size_t>(idx)]), sel ? sfg : fg,
                    sel ? sbg : bg);
        }
        if (focused) cursor = CursorPos{in.top, in.left + std::clamp(c.caret_col() - start, 0, cols - 1)};
      }
      if (focused && c.Multiline()) {
        int line = c.Locked() ? c.ScrollTop() : c.caret_line();
        int col = c.Locked() ? 0 : std::min(c.caret_col(), cols - 1);
        if (line >= c.ScrollTop() && line < c.ScrollTop() + in.height) cursor = CursorPos{in.top + line - c.ScrollTop(), in.left + col};
      }
      break;
    }
    case Kind::kVScroll: {
      int afg = focused ? tk.Scheme(scheme::kFocusText) : fg;
      int abg = focused ? tk.Scheme(scheme::kFocusBack) : bg;
      int col = b.left;
      for (int r = b.top; r < b.top + b.height; ++r) cv.Put(r, col, 0xB0, fg, bg);
      cv.Put(b.top, col, 0x1E, afg, abg);
      cv.Put(b.top + b.height - 1, col, 0x1F, afg, abg);
      int track = b.height - 2;
      if (track > 0) {
        int span = std::abs(c.Max() - c.Min());
        int off = std::abs(c.Value() - c.Min());
        int pos = span == 0 ? 0 : (off * (track - 1) + span / 2) / span;
        cv.Put(b.top + 1 + pos, col, 0xFE, fg, bg);
      }
      break;
    }
    default:
      break;
  }
}

void Painter::PaintDropDown() {
  Form* f = tk.menu_form_;
  if (!f || tk.menu_title_ < 0) return;
  auto titles = f->MenuTitles();
  auto spans = Layout::MenuBar(*f);
  Control& title = *titles[static_cast<std::size_t>(tk.menu_title_)];
  auto items = f->MenuItems(title);
  if (items.empty()) return;
  Rect r = Layout::DropDown(*f, title, spans[static_cast<std::size_t>(tk.menu_title_)].col + 1);
  Canvas cv{grid, Rect{0, 0, grid.rows(), grid.cols()}};
  int fg = tk.Scheme(scheme::kMenuText), bg = tk.Scheme(scheme::kMenuBack);
  cv.Fill(r, ' ', fg, bg);
  cv.Box(r, Border::kSingle, fg, bg);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    Control& it = *items[static_cast<std::size_t>(i)];
    bool sel = i == tk.menu_item_;
    int ifg = it.Enabled() ? (sel ? tk.Scheme(scheme::kMenuSelText) : fg) : tk.Scheme(scheme::kDisabled);
    int ibg = sel ? tk.Scheme(scheme::kMenuSelBack) : bg;
    int row = r.top + 1 + i;
    cv.Fill(Rect{row, r.left + 1, 1, r.width - 2}, ' ', ifg, ibg);
    CaptionWithAccess(cv, row, r.left + 2, it.Caption(), ifg, ibg, it.Enabled() ? tk.Scheme(scheme::kMenuAccess) : -1);
    if (it.Shortcut()) {
      std::string s = Layout::ShortcutName(it.Shortcut());
      cv.Text(row, r.left + r.width - 2 - static_cast<int>(s.size()), s, ifg, ibg);
    }
  }
}

}  // namespace hs
