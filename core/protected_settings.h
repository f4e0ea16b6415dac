#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

#include "core/settings_fields.h"
#include "core/text.h"

namespace morvane {

// The launcher's lookups for `username` in the settings-file bytes `file`,
// each answered as ProfileLookup answers it.
SettingsAnswer LookUpSettings(std::string_view file, const Text& username);

// An answer as the settings helper writes it: the user's name, then the
// fields in kSettingsFields' order, each as a netstring (decimal length,
// ":", the bytes, ","), e.g. "5:alice,0:,2:fw,5:t.tpl,".
Text EncodeSettingsAnswer(const SettingsAnswer& answer);
// The answer in exactly such bytes; nullopt for anything else, including a
// field longer than kMaxAnswerField or bytes after the last field.
std::optional<SettingsAnswer> DecodeSettingsAnswer(std::string_view bytes);

// What the launcher's lookup of `key` in `section` finds in `answer`: one of
// its fields, or empty for a lookup the answer doesn't hold.
Text AnswerLookup(const SettingsAnswer& answer, const Text& section, const Text& key);

// The longest field an answer may hold; a looked-up value is at most 2047
// bytes, a user name much less.
inline constexpr std::size_t kMaxAnswerField = 4096;
// The longest encoded answer: the user's name and every setting, each with
// its length's digits, ":" and ",".
inline constexpr std::size_t kMaxEncodedAnswer = (1 + std::size(kSettingsFields)) * (kMaxAnswerField + 6);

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
