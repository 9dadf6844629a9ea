// Module QUERY: the log note dialog that follows a completed cleaning run.
#include "cleaning/query.h"

#include <string>

namespace hs {
namespace {

constexpr char kDefaultNote[] = "Routine Maintenance";
constexpr std::size_t kMaxNote = 46;

const ControlSpec kLayout[] = {
//  kind            name       idx container top left  h   w  caption       fg  bg  flags
  {Kind::kForm,    "Query",    -1, nullptr,    4, 12, 12, 55, "",            0,  7, "center"},
  {Kind::kLabel,   "Label1",   -1, "Query",    1,  2,  3, 49, "",           14,  7, ""},
  {Kind::kTextBox, "txtNote",  -1, "Query",    4,  2,  3, 49, kDefaultNote,  0,  7, "border=single tab=0"},
  {Kind::kButton,  "cmdSave",  -1, "Query",    7, 18,  3, 17, "&Save Note", -1,  7, "tab=1"},
};

void Save(Program& p, Form& f) {
  p.v.LogNote = f.Ctl("txtNote").Text();  // as typed, blanks included
  if (p.v.LogNote.empty()) p.v.LogNote = kDefaultNote;
  f.Unload();
}

}  // namespace

void ShowQuery(Program& p) {
  Form f(p.tk, kLayout);

  f.on_load = [&p](Form& form) {
    Control& self = form.self();
    self.SetCaption("Log Note");
    const std::string crlf = "\r\n";
    form.Ctl("Label1").SetCaption("Enter a message for the LOG stating your reason" + crlf +
                                  "  for cleaning this drive. Press ENTER for the" + crlf +
                                  "     default [Routine Maintenance] message.");
    // The whole default selected: the first typed character replaces it.
    Control& note = form.Ctl("txtNote");
    note.SetSelStart(0);
    note.SetSelLength(static_cast<int>(note.Text().size()));
  };

  f.Ctl("cmdSave").on_click = [&p, &f](Control&) { Save(p, f); };

  f.Ctl("txtNote").on_key_press = [&p, &f](Control& note, int& ch) {
    if (ch == 13) {
      ch = 0;
      Save(p, f);
      return;
    }
    // Only the length counts: at the limit even a key that would replace a selection is refused.
    if (note.Text().size() >= kMaxNote && ch != 8) ch = 0;
  };

  f.ShowModal();
}

}  // namespace hs
