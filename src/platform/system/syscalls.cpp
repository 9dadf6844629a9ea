/*
 * Repeats Write on the given Syscalls until the buffer is used up or a call fails.
 */
#include "platform/system/syscalls.h"

namespace hs {

long WriteAll(Syscalls& sys, int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const long n = sys.Write(fd, at, size);
    // Earlier chunks stay written; the caller never learns how many bytes went out.
    if (n < 0) return n;
    if (n == 0) return -EIO;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace hs
