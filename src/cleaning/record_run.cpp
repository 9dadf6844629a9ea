// Recording a completed run: the free-space check, the statistics file, the usage log, and
// the error window that answers every disk error on the way.
#include "cleaning/record_run.h"

#include <memory>

#include "cleaning/recording_errors.h"
#include "app/recording_lock.h"
#include "platform/system/errors.h"
#include "records/formats.h"

namespace hs {
namespace {

// Below this there may not be room for the statistics file and one more log line.
constexpr std::int32_t kMinFreeSpace = 400;

// One recording: runs its steps in order, each again from its beginning while the user
// answers the error window with Retry.
class Recording {
 public:
  Recording(Services& s, int drive, const std::string& note) : s_(s), drive_(drive), note_(note) {}
  ~Recording() { CloseLog(); }

  Tally Run(Tally tally) {
    std::string line;
    // Every step that touches the files runs under the recording lock, so another copy can
    // neither undo this copy's statistics nor interleave its log lines with ours.
    const auto locked = [this](std::function<void()> step) {
      return [this, step = std::move(step)] {
        HoldLock();
        step();
      };
    };
    bool done = false;
    try {
      done = RunStepsRetrying(
          s_.tk,
          {
              [&] { free_space_ = FreeDiskSpace(s_.files); },
              [&] {
                if (free_space_ < kMinFreeSpace) throw DosError(err::kDiskFull);
              },
              locked([&] {
                tally.shown.last_run_date = s_.Today();
                // Another copy may have recorded since this one read the file: add to what is there.
                Statistics merged =
                    AddOwnRuns(ReadStatistics(s_.files, tally.recorded), tally.recorded, tally.shown);
                merged.last_run_date = tally.shown.last_run_date;
                WriteStatistics(s_.files, merged);
                tally = {merged, merged};
              }),
              // A header is created whole or not at all, so a retry that finds the log has
              // nothing to repair and a log is never left with half a header.
              locked([&] {
                if (!s_.files.FindFile(kLogFile)) s_.files.ReplaceFile(kLogFile, LogHeader());
              }),
              // The line reads the clock again once the log is open: a recording whose error
              // window was answered after midnight logs the day the line was written.
              locked([&] {
                log_ = s_.files.Open(kLogFile, OpenMode::kAppend);
                line = LogEntryLine(drive_, s_.Today(), note_);
              }),
              locked([&] { log_->WriteLine(line); }),
              locked([&] {
                log_->Close();
                log_.reset();
              }),
          },
          [this](int error) {
            // Dropped before the window waits for its answer, so a copy left at a window never
            // holds up the others.
            lock_.reset();
            return RecordingErrorWindow(error, free_space_);
          });
    } catch (const GaveUpWaiting&) {
    }
    if (!done) CloseLog();
    lock_.reset();
    return tally;
  }

  // A terminating signal that ended a wait for the lock ends the program once the run is written.
  void ThrowIfEnding() const {
    if (ending_ != 0) throw Interrupted{ending_};
  }

 private:
  struct GaveUpWaiting {};

  void HoldLock() {
    if (lock_) return;
    try {
      lock_ = WaitForRecordingLock(s_, LockHeldWindow());
    } catch (const Interrupted& i) {
      // The program is ending and another program still holds the lock: the completed run is
      // written without it rather than lost. Each file is still replaced whole.
      ending_ = i.signal;
      lock_ = std::make_unique<FileLock>();
      return;
    }
    if (!lock_) throw GaveUpWaiting{};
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

  Services& s_;
  const int drive_;
  const std::string& note_;
  std::int32_t free_space_ = 0;
  std::unique_ptr<TextFile> log_;
  std::unique_ptr<FileLock> lock_;
  int ending_ = 0;
};

}  // namespace

std::string FreeSpaceLine(std::int32_t free_space) {
  return "There are" + (free_space >= 0 ? " " : std::string()) + CountText(free_space) +
         " bytes available on this drive.";
}

MessageWindow RecordingErrorWindow(int error_number, std::int32_t free_space) {
  MessageWindow w{"", Buttons::kRetryCancel, kRecordingErrorTitle};
  switch (error_number) {
    case err::kDiskMediaError:
      w.text = JoinLines({"   This disk appears to be damaged.", "", "The current cleaning session can not",
                          "      be logged onto this disk."});
      w.buttons = Buttons::kOk;
      break;
    case err::kDiskNotReady:
      w.text = JoinLines({"Drive is Not Ready:", "      Is there a Disk in the Drive?", "      Is the Drive door Closed?",
                          "", " Correct the problem and press RETRY when", "ready or CANCEL to abort logging operation."});
      break;
    case err::kPermissionDenied:
      w.text = JoinLines({"          This disk is Write Protected!", "", "  You will need to remove the write protection",
                          "on this disk before the current cleaning session",
                          "can be logged to disk. Press RETRY when ready or", "     CANCEL to abort the logging operation."});
      break;
    case err::kDiskFull:
      w.text = JoinLines({"There is not enough free disk space left on this drive",
                          "to successfully write to the data files. This means that",
                          "the current Drive Cleaning session will not be updated.", "",
                          "You will need to free some disk space before the logging", "features can be utilized.", "",
                          FreeSpaceLine(free_space)});
      w.buttons = Buttons::kOk;
      break;
    default:
      w.text = JoinLines({"An unanticipated error occurred while", " trying to update the data files. If",
                          "   you are unable to correct this", "      error then press cancel.", "",
                          ErrorIsLines(error_number)}) +
               kCrLf + kCrLf;
      break;
  }
  return w;
}

std::int32_t FreeDiskSpace(FileServices& files) { return files.FreeSpace(); }

MessageWindow LockHeldWindow() {
  return {JoinLines({"   Another program is recording in this folder.", "",
                     "The current cleaning session can be logged once it",
                     "has finished. Press RETRY to wait for it or", "     CANCEL to abort the logging operation."}),
          Buttons::kRetryCancel, kRecordingErrorTitle};
}

Tally RecordRun(Services& s, int drive, const std::string& note, Tally tally) {
  Recording recording(s, drive, note);
  Tally after = recording.Run(std::move(tally));
  recording.ThrowIfEnding();
  return after;
}

}  // namespace hs
