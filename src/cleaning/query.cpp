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

// The form `Query`: the note, with the default selected, and its Save button.
class Query : public Form {
 public:
  explicit Query(Toolkit& tk) : Form(tk, kLayout) {
    Ctl("cmdSave").on_click = [this](Control&) { Save(); };
    Ctl("txtNote").on_key_press = [this](Control& box, int& ch) { NoteKey(box, ch); };
  }
  // Only Save closes the dialog, and it never leaves the note empty.
  const std::string& note() const { return note_; }

 protected:
  void Load() override {
    self().SetCaption("Log Note");
    Ctl("Label1").SetCaption(JoinLines({"Enter a message for the LOG stating your reason",
                                        "  for cleaning this drive. Press ENTER for the",
                                        "     default [Routine Maintenance] message."}));
    // The whole default selected: the first typed character replaces it.
    Control& note = Ctl("txtNote");
    note.SetSelStart(0);
    note.SetSelLength(static_cast<int>(note.Text().size()));
  }

 private:
  void Save() {
    note_ = Ctl("txtNote").Text();  // as typed, blanks included
    if (note_.empty()) note_ = kDefaultNote;
    Unload();
  }
  void NoteKey(Control& box, int& ch) {
    if (ch == key::kEnter) {
      ch = 0;
      Save();
      return;
    }
    // Only the length counts: at the limit even a key that would replace a selection is refused.
    if (box.Text().size() >= kMaxNote && ch != key::kBackspace) ch = 0;
  }
  std::string note_;
};

}  // namespace

std::string ShowQuery(Services& s) {
  Query query(s.tk);
  query.ShowModal();
  return query.note();
}

}  // namespace hs
