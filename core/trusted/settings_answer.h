#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/trusted/settings_fields.h"
#include "core/trusted/text.h"

namespace morvane {

// What the protected mode's answerer (the Linux settings helper, the Windows
// settings service) and the launcher exchange: the request, the answer's
// bytes, and the launcher's lookups in an answer.

// The request a settings service reads from its caller: these bytes, and
// nothing else, are read from a connection.
inline constexpr std::string_view kSettingsRequest = "morvane-settings 1\n";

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

}  // namespace morvane
