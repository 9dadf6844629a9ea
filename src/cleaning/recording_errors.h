#pragma once
// The recording error window: its message and buttons, chosen by error number.
#include <cstdint>
#include <string>

#include "app/retry.h"

namespace hs {

inline const std::string kRecordingErrorTitle = "File Access / Error Window";

// The window for error `error_number`; `free_space` is the byte count measured for this
// recording, shown by the disk-full message.
MessageWindow RecordingErrorWindow(int error_number, std::int32_t free_space);

// Shown when another program has held the recording lock for a while: Retry waits again.
MessageWindow LockHeldWindow();

// "There are 312 bytes available on this drive."
std::string FreeSpaceLine(std::int32_t free_space);

}  // namespace hs
