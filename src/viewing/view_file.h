#pragma once
#include <cstddef>
#include <string>

#include "platform/files/files.h"
#include "records/statistics.h"
#include "app/services.h"

namespace hs {

// Reads the file `name` and shows it in the viewer, answering file errors with the view error
// window. The log is followed by a block of `stats`; drive B's line only when there are two drives.
void ViewFile(Services& s, const std::string& name, const Statistics& stats, int drive_count);

// Most characters the viewed text holds, two for each line end included.
constexpr std::size_t kViewCapacity = 31500;

// Appends the lines of an open file to a text, each followed by CR LF, as long as whole lines
// fit in kViewCapacity. Reads no further than that, so a huge file costs no more than a small one.
class ViewTextReader {
 public:
  ViewTextReader(TextFile& file, std::string& text) : file_(file), text_(text) {}
  // Takes one more line; false once the file is done or the next line does not fit.
  // Throws DosError; a failed call may simply be made again: it repeats only the failed
  // file operation, so the same line is read.
  bool Step();

 private:
  TextFile& file_;
  std::string& text_;
  bool done_ = false;
  bool line_due_ = false;  // the end test said a line follows
};

}  // namespace hs
