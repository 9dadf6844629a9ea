#pragma once
// A compiled terminfo entry, read from the system's database by the program itself. Answers as
// tigetflag, tigetnum and tigetstr do, extended capabilities (RGB, U8...) included.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/syscalls.h"

namespace hs {

class Terminfo {
 public:
  // The biggest entry either format allows: anything longer is not a terminfo file.
  static constexpr std::size_t kMaxFileSize = 32768;

  // The entry in `file`, or nullopt when it is not a well-formed compiled entry (16-bit numbers,
  // magic 0432, or 32-bit, 01036). Nothing outside `file` is ever read.
  static std::optional<Terminfo> Parse(std::string_view file);

  // The names line: "xterm-256color|xterm with 256 colors".
  std::string_view names() const { return At(kNamesAt); }

  // As tigetflag: 1 set, 0 absent or cancelled, -1 when `name` is no boolean capability.
  int Flag(std::string_view name) const;
  // As tigetnum: the value, -1 absent or cancelled, -2 when `name` is no numeric capability.
  int Number(std::string_view name) const;
  // As tigetstr, with the two answers apart: the value; nullopt absent or cancelled (tigetstr's
  // null); and `is_string` false when `name` is no string capability ((char*)-1).
  std::optional<std::string_view> String(std::string_view name, bool* is_string = nullptr) const;
  // The value, or empty when there is none.
  std::string_view Str(std::string_view name) const { return String(name).value_or(std::string_view()); }

  // The extended capabilities' names, in the file's order: booleans, then numbers, then strings.
  std::vector<std::string_view> ExtendedNames() const;
  std::size_t extended_booleans() const { return ext_bools_.size(); }
  std::size_t extended_numbers() const { return ext_nums_.size(); }

 private:
  // Every string is an offset into file_ of a NUL-terminated string there (checked on reading),
  // or -1 absent, -2 cancelled.
  std::string_view At(std::int32_t offset) const { return std::string_view(file_.c_str() + offset); }
  std::optional<std::string_view> Value(std::int32_t offset) const {
    if (offset < 0) return std::nullopt;
    return At(offset);
  }

  static constexpr std::int32_t kNamesAt = 12;  // after the header
  std::string file_;
  std::vector<std::int8_t> bools_;
  std::vector<int> nums_;
  std::vector<std::int32_t> strs_;
  std::vector<std::int8_t> ext_bools_;
  std::vector<int> ext_nums_;
  std::vector<std::int32_t> ext_strs_;
  std::vector<std::int32_t> ext_names_;  // booleans', numbers', strings'
};

// Where a terminal's entry was looked for and what came of it.
struct TerminfoSearch {
  std::optional<Terminfo> entry;
  // Set when a file could not even be opened for want of descriptors (EMFILE, ENFILE), so a
  // missing entry is the limit's fault rather than TERM's.
  int descriptor_error = 0;
};

// The entry for terminal `name`, found where ncurses looks: $TERMINFO, $HOME/.terminfo, each
// folder of $TERMINFO_DIRS (an empty one standing for the folders below), then /etc/terminfo,
// /lib/terminfo, /usr/share/terminfo; in each, under the name's first letter and then under its
// two hex digits. The first well-formed entry wins. A name that could reach outside the folders
// ("/", "..") finds nothing.
TerminfoSearch FindTerminfo(Syscalls& sys, std::string_view name,
                            const std::function<const char*(const char*)>& getenv);

}  // namespace hs
