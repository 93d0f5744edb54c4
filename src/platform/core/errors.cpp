/*
 * Pairs each error number with a fixed text and builds the exception that carries both. DosError
 * composes its message once, when constructed, as the text alone or as text, colon, space and
 * detail. detail() later cuts that message apart by looking up the same text again, so the
 * separator must stay the same on both sides.
 */
#include "platform/core/errors.h"

namespace kp {

const char* error_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::None:
      return "No error";
    case ErrorCode::IllegalFunctionCall:
      return "Illegal function call";
    case ErrorCode::OutOfMemory:
      return "Out of memory";
    case ErrorCode::DeviceTimeout:
      return "Device timeout";
    case ErrorCode::DeviceFault:
      return "Device fault";
    case ErrorCode::OutOfPaper:
      return "Out of paper";
    case ErrorCode::BadFileNumber:
      return "Bad file number";
    case ErrorCode::FileNotFound:
      return "File not found";
    case ErrorCode::BadFileMode:
      return "Bad file mode";
    case ErrorCode::FileAlreadyOpen:
      return "File already open";
    case ErrorCode::DeviceIoError:
      return "Device I/O error";
    case ErrorCode::FileAlreadyExists:
      return "File already exists";
    case ErrorCode::DiskFull:
      return "Disk full";
    case ErrorCode::InputPastEnd:
      return "Input past end of file";
    case ErrorCode::BadRecordNumber:
      return "Bad record number";
    case ErrorCode::BadFileName:
      return "Bad file name";
    case ErrorCode::TooManyFiles:
      return "Too many files";
    case ErrorCode::DeviceUnavailable:
      return "Device unavailable";
    case ErrorCode::PermissionDenied:
      return "Permission denied";
    case ErrorCode::DiskNotReady:
      return "Disk not ready";
    case ErrorCode::RenameAcrossDisks:
      return "Rename across disks";
    case ErrorCode::PathFileAccessError:
      return "Path/File access error";
    case ErrorCode::PathNotFound:
      return "Path not found";
  }
  // The switch has no default, so a number cast to ErrorCode without an enumerator of its own ends
  // here.
  return "Unknown error";
}

DosError::DosError(ErrorCode code, const std::string& detail)
    : std::runtime_error(detail.empty() ? std::string(error_text(code))
                                        : std::string(error_text(code)) + ": " + detail),
      code_(code) {}

std::string_view DosError::detail() const {
  std::string_view all = what();
  const std::string_view own = error_text(code_);
  // The 2 is the length of ": ". FileNotFound with "A.TXT" gives 21 characters against a text of
  // 14, so the detail starts at 16; with no detail both sizes are equal and the result is empty.
  // The view points into this exception's message and must not outlive it.
  if (all.size() <= own.size() + 2) return {};
  return all.substr(own.size() + 2);
}

}  // namespace kp
