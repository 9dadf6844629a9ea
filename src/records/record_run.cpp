// Recording a completed run: the free-space check, the statistics file, the usage log, and
// the error window that answers every disk error on the way.
#include "records/record_run.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "platform/errors.h"
#include "records/recording_errors.h"
#include "records/statistics.h"

namespace hs {
namespace {

// Below this there may not be room for the statistics file and one more log line.
constexpr std::int32_t kMinFreeSpace = 400;
constexpr std::size_t kDateColumnsEnd = 26;

std::string Join(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (&line != lines.begin()) out += kCrLf;
    out += line;
  }
  return out;
}

std::string Centred(const std::string& text) {
  int pad = (76 - static_cast<int>(text.size())) / 2;
  return std::string(pad > 0 ? pad : 0, ' ') + text;
}

std::vector<std::string> LogHeader() {
  return {"",
          Centred("Quillworks"),
          Centred("Headsweep v1.0"),
          Centred("Useage Log"),
          "",
          "",
          "Drive  Date Cleaned         Drive Maintenance Notes",
          std::string(74, '_'),
          ""};
}

std::string EntryLine(Program& p) {
  std::string line = " ";
  line += static_cast<char>(65 + p.v.SelectedDrive);
  line += ":    " + p.TodayText();
  if (line.size() < kDateColumnsEnd) line.append(kDateColumnsEnd - line.size(), ' ');
  return line + "  " + p.v.LogNote;
}

// One recording: runs its steps in order, each again from its beginning while the user
// answers the error window with Retry.
class Recording {
 public:
  explicit Recording(Program& p) : p_(p) {}
  ~Recording() { CloseLog(); }

  void Run() {
    if (!Step([&] { free_space_ = FreeDiskSpace(p_); })) return;
    if (!Step([&] {
          if (free_space_ < kMinFreeSpace) throw DosError(err::kDiskFull);
        }))
      return;
    if (!Step([&] { WriteStatistics(p_); })) return;
    // A header is created whole or not at all, so a retry that finds the log has nothing
    // to repair and a log is never left with half a header.
    if (!Step([&] {
          if (!p_.files.FindFile(kLogFile)) p_.files.ReplaceFile(kLogFile, LogHeader());
        }))
      return;
    if (!Step([&] { log_ = p_.files.Open(kLogFile, OpenMode::kAppend); })) return;
    const std::string line = EntryLine(p_);
    if (!Step([&] { log_->WriteLine(line); })) return;
    if (!Step([&] { log_->Close(); })) return;
    log_.reset();
  }

 private:
  // True once `step` has succeeded; false when the user gave the recording up.
  bool Step(const std::function<void()>& step) {
    for (;;) {
      int error = 0;
      try {
        step();
        return true;
      } catch (const DosError& e) {
        error = e.number();
      } catch (const std::bad_alloc&) {
        error = err::kOutOfMemory;
      }
      RecordingWindow w = RecordingErrorWindow(error, free_space_);
      p_.tk.Bell();
      if (p_.tk.MessageBox(w.text, w.buttons, kRecordingErrorTitle) != answer::kRetry) {
        CloseLog();
        return false;
      }
    }
  }

  // Giving up closes the log if it is open; the user has already heard about the failure.
  void CloseLog() {
    if (!log_) return;
    try {
      log_->Close();
    } catch (const DosError&) {
    }
    log_.reset();
  }

  Program& p_;
  std::int32_t free_space_ = 0;
  std::unique_ptr<TextFile> log_;
};

}  // namespace

std::string FreeSpaceLine(std::int32_t free_space) {
  return "There are" + (free_space >= 0 ? " " : std::string()) + CountText(free_space) +
         " bytes available on this drive.";
}

RecordingWindow RecordingErrorWindow(int error_number, std::int32_t free_space) {
  switch (error_number) {
    case err::kDiskMediaError:
      return {Join({"   This disk appears to be damaged.", "", "The current cleaning session can not",
                    "      be logged onto this disk."}),
              Buttons::kOk};
    case err::kDiskNotReady:
      return {Join({"Drive is Not Ready:", "      Is there a Disk in the Drive?", "      Is the Drive door Closed?", "",
                    " Correct the problem and press RETRY when", "ready or CANCEL to abort logging operation."}),
              Buttons::kRetryCancel};
    case err::kPermissionDenied:
      return {Join({"          This disk is Write Protected!", "", "  You will need to remove the write protection",
                    "on this disk before the current cleaning session",
                    "can be logged to disk. Press RETRY when ready or", "     CANCEL to abort the logging operation."}),
              Buttons::kRetryCancel};
    case err::kDiskFull:
      return {Join({"There is not enough free disk space left on this drive",
                    "to successfully write to the data files. This means that",
                    "the current Drive Cleaning session will not be updated.", "",
                    "You will need to free some disk space before the logging", "features can be utilized.", "",
                    FreeSpaceLine(free_space)}),
              Buttons::kOk};
    default:
      return {Join({"An unanticipated error occurred while", " trying to update the data files. If",
                    "   you are unable to correct this", "      error then press cancel.", "",
                    std::string("The error is: ") + ErrorText(error_number),
                    "The error number is: " + CountText(error_number)}) +
                  kCrLf + kCrLf,
              Buttons::kRetryCancel};
  }
}

std::int32_t FreeDiskSpace(Program& p) { return p.files.FreeSpace(); }

void RecordRun(Program& p) {
  p.v.CrLf = kCrLf;
  Recording(p).Run();
}

}  // namespace hs
