/*
 * Two stateless tables translate failures on their way to the user. ErrorFromErrno turns the errno
 * of a failed file operation into an error number, and ErrorText turns an error number into a
 * message, which DosError::what returns when the number travels as an exception. Several errno
 * values share one number, so the exact cause cannot be recovered from it.
 */
#include "platform/system/errors.h"

#include <cerrno>

namespace hs {

// Returns string literals, never null, so nobody frees the result and the noexcept DosError::what
// can call it.
const char* ErrorText(int number) {
  switch (number) {
    case 5: return "Illegal function call";
    case 7: return "Out of memory";
    case 14: return "Out of string space";
    case 24: return "Device timeout";
    case 25: return "Device fault";
    case 27: return "Out of paper";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    case err::kFileTooLarge: return "File too large for the file-size limit";
    default: return "Unprintable error";
  }
}

// Expects the positive errno: the system call seam returns it negated, and -ENOENT passed on
// unchanged would fall to the default, 57. For ENOENT itself, on_path_part chooses 76 over 53.
int ErrorFromErrno(int e, bool on_path_part) {
  switch (e) {
    case EROFS: return err::kPermissionDenied;
    case EACCES:
    case EPERM: return err::kPathFileAccessError;
    case EAGAIN:  // a lock held by another program
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, as on Linux, a second case label for it would not compile.
    case EWOULDBLOCK:
#endif
    case ETXTBSY:
    case ENOLCK:
    case EDEADLK: return err::kPermissionDenied;
    case ENOENT: return on_path_part ? err::kPathNotFound : err::kFileNotFound;
    case ENOTDIR: return err::kPathNotFound;
    case ENOSPC:
    case EDQUOT: return err::kDiskFull;
    case EIO: return err::kDeviceIoError;
    case ENXIO:
    case ENOMEDIUM:
    case ENODEV:
    case ESTALE: return err::kDiskNotReady;
    case EMEDIUMTYPE: return err::kDiskMediaError;
    case EMFILE:
    case ENFILE: return err::kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL: return err::kBadFileName;
    case EISDIR:
    case ELOOP:
    case ENOTEMPTY:
    case EXDEV:
    case EBUSY: return err::kPathFileAccessError;
    case ETIMEDOUT: return err::kDeviceTimeout;
    case ENOSYS:
    case EOPNOTSUPP: return err::kIllegalFunctionCall;
    case EEXIST: return err::kFileAlreadyExists;
    case ENOMEM: return err::kOutOfMemory;
    case EBADF: return err::kBadFileNameOrNumber;
    case EFBIG: return err::kFileTooLarge;
    default: return err::kDeviceIoError;
  }
}

}  // namespace hs
