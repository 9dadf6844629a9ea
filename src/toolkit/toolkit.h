#pragma once
// A character-mode forms toolkit: forms built from description tables, controls, menus,
// message windows, keyboard and mouse input, nested modal loops.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/display.h"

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

class Form;
class Toolkit;
class InputWatch;

// The smallest screen the toolkit lays out; a smaller terminal shows a notice instead.
constexpr Size kMinScreen{24, 80};

// How a form places itself on the screen, applied when it loads and after every resize.
enum class Centring { kNone, kHalfDown, kHalfEven };
// Origin of a span of `size` cells centred in `screen`: (screen - size) / 2 with its half
// rounded down, or going to the even neighbour.
int Centre(int screen, int size, Centring rule);
int CentreHalfEven(int screen, int size);
// How a control of a maximized form follows the form's height.
enum class Anchor { kTop, kBottom, kStretch };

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
  friend class Form;
};

// A window: a subclass holds its description table, sets its controls' handlers to its own
// members when it is made, and fills in what the table cannot say in Load.
class Form {
 public:
  Form(Toolkit& tk, std::span<const ControlSpec> layout);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  Toolkit& toolkit() const { return tk_; }
  // The form's own row: caption, position, size, colours.
  Control& self() { return *controls_.front(); }
  const Control& self() const { return *controls_.front(); }
  Control& Ctl(std::string_view name, int index = -1);
  Control* Find(std::string_view name, int index = -1);
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

  // Loads the form (load event), shows it, and returns at once.
  void Show();
  // Loads and shows the form, and returns after it has been unloaded.
  void ShowModal();
  void Unload();
  bool loaded() const { return loaded_; }

  Control* focused() const { return focus_; }
  void SetFocus(Control& c);
  // Moves the focus to the next (or previous) usable control in tab order.
  void FocusNext(bool backwards = false);

  // The form's interior origin on screen (below the border and menu bar).
  int InteriorTop() const;
  int InteriorLeft() const;
  bool HasMenuBar() const;
  std::vector<Control*> MenuTitles() const;
  std::vector<Control*> MenuItems(const Control& title) const;

  // Toolkit internals.
  void Invalidate();
  void FocusLost(Control& c);
  // Applies the form's centring rule, or fills the screen when maximized.
  void Place(Size screen);

 protected:
  // The load event: the form is attached and placed, and not yet shown.
  virtual void Load() {}
  // A maximized form has followed a change of the screen's size.
  virtual void Resized() {}

 private:
  void DoLoad();
  Toolkit& tk_;
  std::vector<std::unique_ptr<Control>> controls_;
  Control* focus_ = nullptr;
  bool loaded_ = false;
  friend class Toolkit;
};

enum class Buttons { kOk, kOkCancel, kRetryCancel };
namespace answer {
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kRetry = 4;
}  // namespace answer

// Entries of the colour scheme.
namespace scheme {
constexpr int kDesktop = 1;          // desktop background
constexpr int kMenuText = 8;         // menu bar and drop-down text
constexpr int kMenuBack = 9;         // menu bar and drop-down background
constexpr int kMenuAccess = 10;      // access letters in menus
constexpr int kMenuSelText = 11;     // selected menu entry
constexpr int kMenuSelBack = 12;
constexpr int kAccess = 13;          // access letters on buttons
constexpr int kFocusText = 14;       // focused button caption
constexpr int kFocusBack = 15;
constexpr int kTitleBack = 16;       // title of the active form
constexpr int kTitleText = 17;
constexpr int kDisabled = 18;        // dimmed controls
constexpr int kSelectionText = 19;   // selected text in a text box
constexpr int kSelectionBack = 20;
constexpr int kFocusAccess = 21;     // access letter on a focused button
constexpr int kCount = 22;
}  // namespace scheme

class Toolkit {
 public:
  explicit Toolkit(Display& display);
  ~Toolkit();

  Display& display() { return display_; }
  // Screen size in rows and columns; never below kMinScreen (the front end asks for more room).
  Size ScreenSize() const { return screen_size_; }
  void SetScheme(int entry, int color);
  int Scheme(int entry) const;

  // One turn of the event loop: handle all pending input, repaint, return.
  void DoEvents();
  // Runs until no form is loaded.
  void Run();
  // The message window; returns the answer of the chosen button.
  int MessageBox(const std::string& text, Buttons buttons, const std::string& title);
  void Bell();
  // Throws Interrupted when a terminating signal is pending.
  void CheckInterrupt();
  // Where CheckInterrupt learns of a pending signal (0: none); set by the program's start-up.
  std::function<int()> pending_signal;

  // The last composed screen, as presented.
  const Grid& screen() const { return grid_; }
  // Repaints now if anything changed.
  void Repaint();

  // Internals used by forms.
  void Invalidate() { dirty_ = true; }
  void Attach(Form& f);
  void Detach(Form& f);
  Form* TopForm() const { return forms_.empty() ? nullptr : forms_.back(); }
  const std::vector<Form*>& forms() const { return forms_; }
  void WaitUntilUnloaded(Form& f);

 private:
  void Dispatch(const InputEvent& e);
  void HandleKey(Form& f, InputEvent e);
  void HandleMouse(Form& f, const InputEvent& e);
  void Compose();
  void Resized();
  friend class InputWatch;  // applies a resize that arrives while a print waits

  Display& display_;
  std::vector<Form*> forms_;
  Grid grid_;
  Size screen_size_;
  bool dirty_ = true;
  int scheme_[scheme::kCount];
  std::unique_ptr<Menus> menus_;  // the open drop-down menu, if any
  Control* mouse_down_ = nullptr;
};

// Raised out of every nested loop when a terminating signal arrives or the terminal goes away.
struct Interrupted {
  int signal;
};


// Splits text at CR LF (and lone CR or LF) into lines.
std::vector<std::string> SplitLines(const std::string& text);
// The caption without its '&' marker, and the position of the access letter in it (or -1).
std::string StripAccess(const std::string& caption, int* access_pos = nullptr);

}  // namespace hs
