#pragma once
// Waiting for the recording lock without freezing: the screen stays served while another
// program records in the same folder, and the user decides when waiting has gone on too long.
#include <chrono>
#include <memory>

#include "app/retry.h"
#include "app/services.h"

namespace hs {

// How long the wait goes on before the user is asked, and how often the lock is tried meanwhile.
constexpr std::chrono::milliseconds kLockPatience{2000};
constexpr std::chrono::milliseconds kLockPollInterval{50};

// The recording lock, tried until it is free. While it is busy the event loop's input waits for
// its turn and a resize is applied; after kLockPatience the bell and `held`: Retry waits again,
// Cancel or Esc gives up and returns nullptr. A terminating signal ends the wait with
// Interrupted. Errors of the lock itself throw DosError.
std::unique_ptr<FileLock> WaitForRecordingLock(Services& s, const MessageWindow& held);

}  // namespace hs
