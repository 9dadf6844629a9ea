// The log note dialog that follows a completed cleaning run.
#include "cleaning/query.h"

#include <string>

#include "platform/terminal/input.h"
#include "app/retry.h"

namespace hs {
namespace {

constexpr std::size_t kMaxNote = 46;

const ControlSpec kLayout[] = {
//  kind            name       idx container top left  h   w  caption       fg  bg  flags
  {Kind::kForm,    "Query",    -1, nullptr,    4, 12, 12, 55, "",            0,  7, "center"},
  {Kind::kLabel,   "Label1",   -1, "Query",    1,  2,  3, 49, "",           14,  7, ""},
  {Kind::kTextBox, "txtNote",  -1, "Query",    4,  2,  3, 49, kDefaultNote,  0,  7, "border=single tab=0"},
  {Kind::kButton,  "cmdSave",  -1, "Query",    7, 18,  3, 17, "&Save Note", -1,  7, "tab=1"},
};

void Save(std::string& note, Form& f) {
  note = f.Ctl("txtNote").Text();  // as typed, blanks included
  if (note.empty()) note = kDefaultNote;
  f.Unload();
}

}  // namespace

std::string ShowQuery(Services& s) {
  Form f(s.tk, kLayout);
  std::string note;

  f.on_load = [](Form& form) {
    Control& self = form.self();
    self.SetCaption("Log Note");
    form.Ctl("Label1").SetCaption(JoinLines({"Enter a message for the LOG stating your reason",
                                             "  for cleaning this drive. Press ENTER for the",
                                             "     default [Routine Maintenance] message."}));
    // The whole default selected: the first typed character replaces it.
    Control& note = form.Ctl("txtNote");
    note.SetSelStart(0);
    note.SetSelLength(static_cast<int>(note.Text().size()));
  };

  f.Ctl("cmdSave").on_click = [&note, &f](Control&) { Save(note, f); };

  f.Ctl("txtNote").on_key_press = [&note, &f](Control& box, int& ch) {
    if (ch == key::kEnter) {
      ch = 0;
      Save(note, f);
      return;
    }
    // Only the length counts: at the limit even a key that would replace a selection is refused.
    if (box.Text().size() >= kMaxNote && ch != key::kBackspace) ch = 0;
  };

  f.ShowModal();
  return note;  // only Save closes the dialog, and it never leaves the note empty
}

}  // namespace hs
