#pragma once

#include <memory>
#include <optional>

#include "core/trusted/text.h"

namespace morvane {

// The launcher's side of the protected mode: what the protected mode's
// answerer (on Linux the setgid settings helper, on Windows the settings
// service) answers for the user running the launcher, from a settings file
// the user may not read. One implementation per OS:
// protected_settings_posix.cpp asks the helper, protected_settings_win32.cpp
// the service.
class ProtectedSettings {
 public:
  virtual ~ProtectedSettings() = default;

  // The value of `key` in `section` of `file` as the answerer gives it, only
  // for the launcher's own lookups ([user] under the answerer's user name,
  // [Options] FWsite and skript), and empty for any other; nullopt when
  // `file` is no protected file the answerer speaks for, which its reader
  // then reads as any other. Asks at most once until Flush().
  //   Linux: asked for a file the user may not open; the helper's failure
  //   gives empty, its message on standard error. Never throws.
  //   Windows: asked first; a refusal gives empty. Throws
  //   ESettingsUnavailable, with the launcher's message, when the service
  //   gave no answer.
  virtual std::optional<Text> Lookup(const Text& file, const Text& section, const Text& key) = 0;
  // Forgets the answer for `file`.
  virtual void Flush(const Text& file) = 0;
};

// This OS's answerer, at its installed place.
std::unique_ptr<ProtectedSettings> MakeProtectedSettings();

}  // namespace morvane
