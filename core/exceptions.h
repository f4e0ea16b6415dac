#pragma once

#include "core/trusted/exception.h"
#include "core/trusted/text.h"

namespace morvane {

// A failed file operation. Code() is the operating system's own error code
// (errno on POSIX, GetLastError on Windows).
class EInOutError : public Exception {
 public:
  EInOutError(int code, Text message) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The settings could not be had at all (a protected Windows deployment's
// settings service gave no answer): nothing of the launcher record was
// loaded from them.
class ESettingsUnavailable : public Exception {
 public:
  using Exception::Exception;
};

// A format directive that can't be applied to its arguments.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Memory ran out, e.g. for a format width of gigabytes.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory();
};

// What an operating-system error means to the user; each kind has one message.
enum class IoErrorKind {
  kNotFound,      // the file does not exist
  kBadPath,       // a folder on the path is missing, or the name is invalid
  kTooManyFiles,  // the process or system is out of file handles
  kAccessDenied,  // no permission, read-only medium, a folder where a file belongs
  kOther,         // anything else: the message names the code
};

// The exception for an OS error of the given kind and native code.
EInOutError MakeIoError(IoErrorKind kind, int code);

}  // namespace morvane
