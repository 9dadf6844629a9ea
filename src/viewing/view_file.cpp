// The view request: find the file, read its text, show the viewer.
#include "viewing/view_file.h"

#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "platform/system/errors.h"
#include "records/formats.h"
#include "viewing/view_errors.h"
#include "viewing/viewer.h"

namespace hs {

std::string KindWord(const std::string& view_file_name) { return view_file_name == kLogFile ? "LOG" : "HELP"; }

MessageWindow ViewErrorWindow(int number, const std::string& kind) {
  MessageWindow w;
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
                     ErrorIsLines(number)});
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

void ViewFile(Services& s, const std::string& name, const Statistics& stats, int drive_count) {
  const std::string kind = KindWord(name);
  std::string text;
  std::unique_ptr<TextFile> file;
  std::optional<ViewTextReader> reader;
  // Each step is retried from its own beginning; the reader keeps its place, so a failed line
  // read is read again, not the file.
  const bool shown = RunStepsRetrying(
      s.tk,
      {
          [&] {
            if (!s.files.FindFile(name)) throw DosError(kind == "LOG" ? kLogMissingError : kHelpMissingError);
          },
          [&] {
            file = s.files.Open(name, OpenMode::kInput);
            reader.emplace(*file, text);
          },
          [&] {
            while (reader->Step()) {
            }
          },
          [&] {
            file->Close();
            file.reset();
          },
          [&] { ShowViewer(s, ViewedText{name, text, stats, drive_count}); },
      },
      [&kind](int error) { return ViewErrorWindow(error, kind); });
  if (shown || !file) return;
  try {
    file->Close();
  } catch (const DosError&) {
    // Giving up already; a failed close of a file opened for reading loses nothing.
  }
}

}  // namespace hs
