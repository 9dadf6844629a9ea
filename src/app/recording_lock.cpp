#include "app/recording_lock.h"

#include <algorithm>

#include "app/hold.h"

namespace hs {

std::unique_ptr<FileLock> WaitForRecordingLock(Services& s, const MessageWindow& held) {
  for (;;) {
    const Clock::TimePoint give_up = s.clock.Now() + kLockPatience;
    for (;;) {
      // Tried before anything else, so a program already ending still records when it can.
      if (std::unique_ptr<FileLock> lock = s.files.LockForRecording(kStatsFile)) return lock;
      const Clock::TimePoint now = s.clock.Now();
      if (now >= give_up) break;
      s.tk.Repaint();  // a window closed just before (the note, the last question) leaves the screen
      HoldUntil(s.tk, s.clock, std::min(give_up, now + kLockPollInterval));
    }
    s.tk.Bell();
    if (s.tk.MessageBox(held.text, held.buttons, held.title) != answer::kRetry) return nullptr;
  }
}

}  // namespace hs
