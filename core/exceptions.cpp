/*
 * Gives exceptions their messages: a fixed text for exhausted memory and for each recognised kind
 * of file error, otherwise one made from the native code.
 */
#include "core/exceptions.h"

#include "core/messages.h"

namespace morvane {

EOutOfMemory::EOutOfMemory() : Exception(Text(messages::kOutOfMemory)) {}

EInOutError MakeIoError(IoErrorKind kind, int code) {
  switch (kind) {
    case IoErrorKind::kNotFound:
      return EInOutError(code, Text(messages::kFileNotFound));
    case IoErrorKind::kBadPath:
      return EInOutError(code, Text(messages::kInvalidFileName));
    case IoErrorKind::kTooManyFiles:
      return EInOutError(code, Text(messages::kTooManyOpenFiles));
    case IoErrorKind::kAccessDenied:
      return EInOutError(code, Text(messages::kAccessDenied));
    case IoErrorKind::kOther:
      break;
  }
  // Stands after the switch so that a value outside the enumeration also gets an exception.
  return EInOutError(code, messages::IoErrorCode(code));
}

}  // namespace morvane
