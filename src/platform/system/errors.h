#pragma once
// Error numbers of the file, device and printer services, and their texts.
#include <exception>
#include <string>

namespace hs {

namespace err {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfMemory = 7;
constexpr int kOutOfStringSpace = 14;
constexpr int kDeviceTimeout = 24;
constexpr int kDeviceFault = 25;
constexpr int kOutOfPaper = 27;
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
// The program's own: a write past the file-size limit (ulimit -f), which is no full disk.
constexpr int kFileTooLarge = 32765;
}  // namespace err

// What EMFILE means to a user: the cure is a higher limit, not fewer files.
constexpr char kDescriptorLimitText[] = "too many open files (is the limit, ulimit -n, too low?)";

// The text for an error number; "Unprintable error" for numbers outside the table.
const char* ErrorText(int number);

// A failure of a platform service, carrying its error number.
class DosError : public std::exception {
 public:
  explicit DosError(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return ErrorText(number_); }

 private:
  int number_;
};

// errno to error number, for file operations. on_path_part: ENOENT came from a directory in the path.
int ErrorFromErrno(int errno_value, bool on_path_part = false);

}  // namespace hs
