#pragma once
// The pieces the POSIX file services share between finding files and reading or writing them.
#include <memory>
#include <string_view>

#include "platform/files/files.h"
#include "platform/system/syscalls.h"

namespace hs {

[[noreturn]] void ThrowErrno(int errno_value, bool on_path_part = false);

// Writes all of `data` or throws the DOS error for what stopped it.
void WriteAllOrThrow(Syscalls& sys, int fd, std::string_view data);

// Owns fd from here on, closing it through sys.
std::unique_ptr<TextFile> MakePosixTextFile(Syscalls& sys, int fd, OpenMode mode);

}  // namespace hs
