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

#include "platform/display.h"

namespace hs {

enum class Kind { kForm, kFrame, kLabel, kButton, kTextBox, kVScroll, kMenu, kMenuItem };
enum class Border { kNone, kSingle, kDouble };
enum class Align { kLeft, kCenter, kRight };

// One row of a form's description. The first row describes the form itself.
// flags is a blank-separated list:
//   hidden disabled border=none|single|double align=left|center|right tab=N
//   multiline scrollbar locked maximized shortcut=F1..F10 min=N max=N value=N small=N large=N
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

class Control {
 public:
  Control(Form& form, const ControlSpec& spec);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  int index() const { return index_; }
  Control* container() const { return container_; }
  Form& form() const { return form_; }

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

  // Scroll bar.
  int Value() const { return value_; }
  void SetValue(int v);  // clamps to min..max; raises change when it differs
  int Min() const { return min_; }
  int Max() const { return max_; }
  int SmallChange() const { return small_; }
  int LargeChange() const { return large_; }

  // Text box.
  int SelStart() const { return sel_start_; }
  int SelLength() const { return sel_length_; }
  void SetSelStart(int v);
  void SetSelLength(int v);
  bool Multiline() const { return multiline_; }
  bool Locked() const { return locked_; }
  int ScrollTop() const { return scroll_top_; }  // first visible display line of a multi-line box

  Border border() const { return border_; }
  Align align() const { return align_; }
  int TabIndex() const { return tab_; }
  int Shortcut() const { return shortcut_; }  // key code of a menu item's shortcut, or 0
  bool HasScrollBar() const { return scrollbar_; }
  bool maximized() const { return maximized_; }
  // Upper-case access letter marked by '&' in the caption, or 0.
  char AccessKey() const;
  bool TakesFocus() const { return kind_ == Kind::kButton || kind_ == Kind::kTextBox || kind_ == Kind::kVScroll; }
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
  void TextBoxKey(int code, int shift, int ch);
  void ScrollBy(int lines);  // multi-line text box
  void SetScrollTop(int line);
  std::vector<std::string> DisplayLines() const;
  int text_cols() const;  // columns available to text inside a text box
  int caret_line() const;
  int caret_col() const;
  int scroll_left_ = 0;

 private:
  void Invalidate();
  void ApplyFlags(const char* flags);
  void ClampSelection();
  void KeepCaretVisible();
  void ChangeText(std::string text);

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
  Border border_ = Border::kNone;
  Align align_ = Align::kLeft;
  int tab_ = -1;
  bool multiline_ = false;
  bool scrollbar_ = false;
  bool locked_ = false;
  bool maximized_ = false;
  int shortcut_ = 0;
  int min_ = 0, max_ = 0, value_ = 0, small_ = 1, large_ = 1;
  int sel_start_ = 0, sel_length_ = 0;
  bool caret_left_ = false;  // a selection made leftwards has its caret at its start
  int Caret() const { return caret_left_ ? sel_start_ : sel_start_ + sel_length_; }
  int scroll_top_ = 0;
  friend class Form;
};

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

  std::function<void(Form&)> on_load;
  // A maximized form has followed a change of the screen's size.
  std::function<void(Form&)> on_resize;

  // Toolkit internals.
  void Invalidate();
  void FocusLost(Control& c);
  void Fit(Size screen);  // maximized forms follow the screen

 protected:
  virtual void Load() {}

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
  // Screen size in rows and columns; never below 80 x 25 (the front end asks for more room).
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
  bool MenuKey(Form& f, const InputEvent& e);
  bool MenuMouse(Form& f, const InputEvent& e);
  void OpenMenu(Form& f, int title, bool keyboard);
  void CloseMenu();
  void ChooseMenuItem(Control& item);
  void Compose();
  void Resized();
  friend class InputWatch;  // applies a resize that arrives while a print waits

  Display& display_;
  std::vector<Form*> forms_;
  Grid grid_;
  Size screen_size_;
  bool dirty_ = true;
  int scheme_[scheme::kCount];
  // Open drop-down menu: the form it belongs to, the title index and the highlighted item.
  Form* menu_form_ = nullptr;
  int menu_title_ = -1;
  int menu_item_ = -1;
  Control* mouse_down_ = nullptr;
  friend class Painter;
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
