// Error numbers of the platform services. Programs of the system decide by these numbers
// where to resume (their global error handlers), so the numbers are the ones those
// handlers test: the run-time error numbers of the PC's BASIC-compatible services.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kp {

enum class ErrorCode : int {
  None = 0,
  IllegalFunctionCall = 5,
  OutOfMemory = 7,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  FileAlreadyExists = 58,
  DiskFull = 61,
  InputPastEnd = 62,
  BadRecordNumber = 63,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,  // access denied
  DiskNotReady = 71,
  RenameAcrossDisks = 74,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

const char* error_text(ErrorCode code);

// A failed platform service. Carries the error number up to the place that decides
// where the program resumes.
class DosError : public std::runtime_error {
 public:
  explicit DosError(ErrorCode code, const std::string& detail = {});
  ErrorCode code() const { return code_; }
  int number() const { return static_cast<int>(code_); }
  // What the failing service said beyond the error's own text ("" when nothing).
  std::string_view detail() const;

 private:
  ErrorCode code_;
};

}  // namespace kp
