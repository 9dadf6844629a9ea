// The view request: find the file, read it into ViewText, show the viewer.
#include "viewing/view_file.h"

#include <initializer_list>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "viewing/view_errors.h"
#include "viewing/viewer.h"

namespace hs {

std::string JoinLines(std::initializer_list<std::string> lines) {
  std::string out;
  bool first = true;
  for (const std::string& l : lines) {
    if (!first) out += kCrLf;
    out += l;
    first = false;
  }
  return out;
}

std::string KindWord(const std::string& view_file_name) { return view_file_name == kLogFile ? "LOG" : "HELP"; }

ErrorWindow ViewErrorWindow(int number, const std::string& kind) {
  ErrorWindow w;
  w.title = kind + " View Error Window";
  switch (number) {
    case kLogMissingError:
      w.text = JoinLines({"The LOG file has not been created yet.", "", "After completion of the first cleaning",
                     "operation, the LOG will be created and", "may then be viewed and or printed."});
      w.buttons = Buttons::kOk;
      break;
    case kHelpMissingError:
      w.text = JoinLines({"For some reason the HELP file can not be", "found, either it does not exist or is not",
                     " in the current directory. This program", "  should be started from the directory",
                     "      in which HDSWEEP.EXE resides."});
      w.buttons = Buttons::kOk;
      break;
    case err::kDiskMediaError:
      w.text = JoinLines({"There has been an error while trying to", "  read this disk, it may be damaged.", "",
                     " The " + kind + " file can not be loaded under", " these conditions, operation aborted."});
      w.buttons = Buttons::kOk;
      break;
    case err::kDiskNotReady:
      w.text = JoinLines({"Drive is Not Ready:", "      Is the Drive door Closed?", "      Is the program Disk in the Drive?", "",
                     "  Correct the problem and press RETRY when", "ready or CANCEL to abort " + kind + " view operation."});
      w.buttons = Buttons::kRetryCancel;
      break;
    default:
      w.text = JoinLines({"An unanticipated error occurred while", "trying to access the " + kind + " file. If you",
                     "are unable to correct this error then", "press CANCEL otherwise press RETRY.", "",
                     std::string("The error is: ") + ErrorText(number), "The error number is: " + CountText(number)});
      w.buttons = Buttons::kRetryCancel;
      break;
  }
  return w;
}

bool ViewTextReader::Step() {
  if (done_) return false;
  // After a failed read the end test has been passed already; only the read is repeated.
  if (!line_due_ && file_.AtEnd()) {
    done_ = true;
    return false;
  }
  line_due_ = true;
  std::string line = file_.ReadLine();
  line_due_ = false;
  line += kCrLf;
  // Whole lines only: the first one that does not fit ends the text, and nothing after it is read.
  if (text_.size() + line.size() > kViewCapacity) {
    done_ = true;
    return false;
  }
  text_ += line;
  return true;
}

std::string ReadViewText(FileServices& files, const std::string& name) {
  std::string text;
  std::unique_ptr<TextFile> file = files.Open(name, OpenMode::kInput);
  try {
    ViewTextReader reader(*file, text);
    while (reader.Step()) {
    }
  } catch (...) {
    try {
      file->Close();
    } catch (const DosError&) {
    }
    throw;
  }
  file->Close();
  return text;
}

void ViewFile(Program& p) {
  p.v.CrLf = kCrLf;
  const std::string name = p.v.ViewFileName;
  const std::string kind = KindWord(name);

  // Each step can fail and be retried from its own beginning, so the request is a little
  // machine: a failed line read is read again, not the whole file.
  enum class Step { kSearch, kOpen, kRead, kClose, kShow, kDone };
  Step step = Step::kSearch;
  std::unique_ptr<TextFile> file;
  std::unique_ptr<ViewTextReader> reader;

  auto close_quietly = [&] {
    if (!file) return;
    try {
      file->Close();
    } catch (const DosError&) {
      // Giving up already; a failed close of a file opened for reading loses nothing.
    }
    file.reset();
  };

  while (step != Step::kDone) {
    int error = 0;
    try {
      switch (step) {
        case Step::kSearch:
          if (!p.files.FindFile(name)) throw DosError(kind == "LOG" ? kLogMissingError : kHelpMissingError);
          p.v.ViewText.clear();
          step = Step::kOpen;
          break;
        case Step::kOpen:
          file = p.files.Open(name, OpenMode::kInput);
          reader = std::make_unique<ViewTextReader>(*file, p.v.ViewText);
          step = Step::kRead;
          break;
        case Step::kRead:
          if (!reader->Step()) step = Step::kClose;
          break;
        case Step::kClose:
          reader.reset();
          file->Close();
          file.reset();
          step = Step::kShow;
          break;
        case Step::kShow:
          ShowViewer(p);
          step = Step::kDone;
          break;
        case Step::kDone:
          break;
      }
    } catch (const DosError& e) {
      error = e.number();
    } catch (const std::bad_alloc&) {
      error = err::kOutOfMemory;
    }
    if (error == 0) continue;
    ErrorWindow w = ViewErrorWindow(error, kind);
    p.tk.Bell();
    if (p.tk.MessageBox(w.text, w.buttons, w.title) != answer::kRetry) {
      close_quietly();
      return;
    }
  }
}

}  // namespace hs
