#pragma once
// What every control has: its description row, its properties and events, and the hooks
// each kind of control fills in.
#include <functional>
#include <string>

namespace hs {

enum class Kind { kForm, kFrame, kLabel, kButton, kTextBox, kVScroll, kMenu, kMenuItem };
enum class Border { kNone, kSingle, kDouble };
enum class Align { kLeft, kCenter, kRight };

// One row of a form's description. The first row describes the form itself.
// flags is a blank-separated list; a flag the kind does not have fails when the form is built.
//   form:       border=none|single|double maximized center center=even (halves to the even side)
//   any other:  hidden disabled tab=N
//               anchor=bottom|stretch (in a maximized form: move with its bottom edge, or grow)
//   label:      border=... align=left|center|right
//   text box:   border=... locked multiline scrollbar (a multi-line box is a read-only view)
//   scroll bar: min=N max=N value=N small=N large=N
//   menu item:  shortcut=F1..F10
struct ControlSpec {
  Kind kind;
  const char* name;
  int index;              // element of a control array, or -1
  const char* container;  // form or frame it sits in; for a menu item, its menu title
  int top, left, height, width;
  const char* caption;    // caption, or text of a text box
  int fg, bg;             // -1 takes the container's colour
  const char* flags;
};

// How a control of a maximized form follows the form's height.
enum class Anchor { kTop, kBottom, kStretch };

// A rectangle of screen cells.
struct Rect {
  int top = 0, left = 0, height = 0, width = 0;
  bool Contains(int r, int c) const { return r >= top && r < top + height && c >= left && c < left + width; }
  bool Empty() const { return height <= 0 || width <= 0; }
  bool Covers(const Rect& o) const {
    return o.top >= top && o.left >= left && o.top + o.height <= top + height && o.left + o.width <= left + width;
  }
  Rect Intersect(const Rect& o) const {
    const int t = top > o.top ? top : o.top, l = left > o.left ? left : o.left;
    const int b = top + height < o.top + o.height ? top + height : o.top + o.height;
    const int r = left + width < o.left + o.width ? left + width : o.left + o.width;
    return Rect{t, l, b > t ? b - t : 0, r > l ? r - l : 0};
  }
};

class Form;
struct InputEvent;
class Menus;
class Painter;
class TextBox;
class ScrollBar;

// What every control has. Each kind adds its own state, painting, keys and mouse in a subclass
// (controls.h, text_box.h, scroll_bar.h, menu.h); the form builds the right one from its row.
class Control {
 public:
  Control(Form& form, const ControlSpec& spec);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  int index() const { return index_; }
  Control* container() const { return container_; }
  Form& form() const { return form_; }
  // The name with its index, as messages show it: cmdDrive(1).
  std::string Id() const;

  // Caption and text are one property: labels, buttons, frames and menus show it as caption.
  const std::string& Caption() const { return text_; }
  void SetCaption(std::string text);
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { SetCaption(std::move(text)); }

  int Top() const { return top_; }
  int Left() const { return left_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetTop(int v);
  void SetLeft(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void Move(int top, int left) { SetTop(top); SetLeft(left); }
  // Width and height inside the border (and, for a form, below the menu bar).
  int InnerWidth() const;
  int InnerHeight() const;

  int ForeColor() const;
  int BackColor() const;
  void SetForeColor(int c);
  void SetBackColor(int c);

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);

  // Scroll bar properties; asking another kind for them is a programming error and throws.
  int Value() const;
  void SetValue(int v);  // clamps to min..max; raises change when it differs
  // Text box properties, likewise.
  int SelStart() const;
  int SelLength() const;
  void SetSelStart(int v);
  void SetSelLength(int v);
  int ScrollTop() const;  // first visible line of a multi-line box
  void SetScrollTop(int line);

  Border border() const { return border_; }
  int TabIndex() const { return tab_; }
  Anchor anchor() const { return anchor_; }
  // Upper-case access letter marked by '&' in the caption, or 0.
  char AccessKey() const;
  virtual bool TakesFocus() const { return false; }
  // Shows the terminal's cursor when focused, so painting it says where the cursor goes.
  virtual bool ShowsCursor() const { return false; }
  // Paints every cell of its bounds, so nothing under it shows there.
  virtual bool Opaque() const { return false; }
  // Sits in the form's interior as a rectangle (not the form itself, nor a menu entry).
  virtual bool Placed() const { return true; }
  // Visible and enabled, and so are all its containers.
  bool Usable() const;
  bool Shown() const;

  // Events. Handlers receive the control, so one handler serves a control array.
  std::function<void(Control&)> on_click;
  std::function<void(Control&)> on_change;
  std::function<void(Control&, int& ch)> on_key_press;
  std::function<void(Control&, int& code, int& shift)> on_key_down;

  // Toolkit internals.
  void Click();
  TextBox& AsTextBox();
  const TextBox& AsTextBox() const;
  ScrollBar& AsScrollBar();
  const ScrollBar& AsScrollBar() const;
  // Reads the flags of the description row; throws naming the control and the flag.
  void Configure(const char* flags);
  virtual void Paint(Painter&, bool /*focused*/) const {}
  // A key for the focused control, after its handlers: ch is the typed character, or 0.
  virtual void Key(int /*code*/, int /*shift*/, int /*ch*/) {}
  // The left button went down at a screen cell inside the control; true: it wants the release.
  virtual bool Press(int /*row*/, int /*col*/) { return false; }
  // The wheel turned over the control (or while it had the focus); false: not a wheel target.
  virtual bool Wheel(int /*dir*/) { return false; }
  // Follows the height of a maximized form, as its anchor says.
  void FollowHeight(int grown);

 protected:
  void Invalidate();
  // One flag of this kind; false when the kind has no such flag.
  virtual bool ApplyFlag(const std::string& key, const std::string& value);
  // The size changed, or the caption was set from outside.
  virtual void Resized() {}
  virtual void CaptionSet() {}
  virtual void Configured() {}  // all flags are read
  // Sets the caption without CaptionSet, for a control editing its own text.
  void StoreText(std::string text);
  [[noreturn]] void BadFlag(const std::string& flag) const;
  // The number of a flag such as tab=3; throws when it is not one.
  int FlagNumber(const std::string& key, const std::string& value) const;
  Border border_ = Border::kNone;

 private:
  Form& form_;
  Kind kind_;
  std::string name_;
  int index_;
  Control* container_ = nullptr;
  std::string text_;
  int top_, left_, width_, height_;
  int fg_, bg_;
  bool visible_ = true;
  bool enabled_ = true;
  int tab_ = -1;
  Anchor anchor_ = Anchor::kTop;
  int described_top_, described_height_;  // as in the description, before any anchoring
  // Where the children of this form or frame go, as worked out for the form's layout epoch.
  struct Placement {
    unsigned epoch = 0;  // 0: never worked out
    int row = 0, col = 0;
    Rect clip;
  };
  mutable Placement placement_;
  friend class Form;
  friend struct Layout;
};

}  // namespace hs
