#pragma once
// The pieces the POSIX file services share between finding files and reading or writing them.
#include <memory>
#include <string_view>

#include "platform/files/file_syscalls.h"
#include "platform/files/files.h"

namespace hs {

[[noreturn]] void ThrowErrno(int errno_value, bool on_path_part = false);

// For a call that failed with EINTR: returns so it is tried again, or throws when a terminating
// signal is pending, so a call that blocks for ever cannot hold off the end.
void RetryUnlessEnding();

// Writes all of `data`, retrying short writes.
void WriteAll(FileSyscalls& sys, int fd, std::string_view data);

// Owns fd from here on, closing it through sys.
std::unique_ptr<TextFile> MakePosixTextFile(FileSyscalls& sys, int fd, OpenMode mode);

}  // namespace hs
