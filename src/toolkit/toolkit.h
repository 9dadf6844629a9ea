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
#include "toolkit/control_base.h"

namespace hs {

class Form;
class Toolkit;
class InputWatch;

// How a form places itself on the screen, applied when it loads and after every resize.
enum class Centring { kNone, kHalfDown, kHalfEven };
// Origin of a span of `size` cells centred in `screen`: (screen - size) / 2 with its half
// rounded down, or going to the even neighbour.
int Centre(int screen, int size, Centring rule);
int CentreHalfEven(int screen, int size);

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
  // A control moved or changed size, or the menu bar came or went: positions are worked out anew.
  void LayoutChanged() { ++layout_epoch_; }
  unsigned layout_epoch() const { return layout_epoch_; }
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
  mutable int menu_bar_ = -1;  // HasMenuBar as last worked out; -1: not known
  unsigned layout_epoch_ = 1;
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
  // Everything is to be composed again.
  void Invalidate() { all_damaged_ = true; }
  // Only these cells are: a change of one control.
  void Damage(const Rect& area);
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
  bool all_damaged_ = true;
  std::vector<Rect> damage_;  // disjoint; empty with all_damaged_
  // Compose's working lists, kept for their room.
  struct Scratch {
    std::vector<Rect> areas;
    std::vector<Painter> painters;
    std::vector<std::size_t> lowest;
    std::vector<Painter*> showing;
  };
  Scratch scratch_;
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
