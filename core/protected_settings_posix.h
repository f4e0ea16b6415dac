#pragma once

#include <map>
#include <optional>

#include "core/trusted/protected_settings.h"
#include "core/trusted/text.h"

namespace morvane {

// The launcher's side of the protected mode: answers from the settings helper
// for a settings file the user may not read. POSIX only.
class ProtectedSettings {
 public:
  ProtectedSettings();
  // For tests: another helper and protected file.
  ProtectedSettings(Text helper, Text protected_file);

  // The value of `key` in `section` of `file`, as the helper answers for the
  // user running the launcher: only when `file` can't be opened for lack of
  // permission and is the protected file itself (after following links), and
  // only for the launcher's own lookups ([user] under the helper's user name,
  // [Options] FWsite and skript). Empty in every other case and when the
  // helper fails; its message is then on standard error. Asks the helper at
  // most once per file until Flush(). Never throws.
  Text Lookup(const Text& file, const Text& section, const Text& key);
  // Forgets the answer for `file`.
  void Flush(const Text& file);

 private:
  std::optional<SettingsAnswer> Ask(const Text& file) const;

  Text helper_;
  Text protected_file_;
  std::map<Text, std::optional<SettingsAnswer>> answers_;
};

}  // namespace morvane
