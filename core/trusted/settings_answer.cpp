#include "core/trusted/settings_answer.h"

#include "core/trusted/profile.h"

namespace morvane {

namespace {

// One netstring from the front of `bytes` into `field`; false when there is
// none or it is too long.
bool TakeField(std::string_view& bytes, Text& field) {
  std::size_t length = 0;
  std::size_t digits = 0;
  while (digits < bytes.size() && bytes[digits] >= '0' && bytes[digits] <= '9') {
    length = length * 10 + static_cast<std::size_t>(bytes[digits] - '0');
    // A leading zero or a length past the limit is no answer of the helper's.
    if (++digits > 1 && bytes[0] == '0') return false;
    if (length > kMaxAnswerField) return false;
  }
  if (digits == 0 || digits >= bytes.size() || bytes[digits] != ':') return false;
  bytes.remove_prefix(digits + 1);
  if (bytes.size() <= length || bytes[length] != ',') return false;
  field.assign(bytes.substr(0, length));
  bytes.remove_prefix(length + 1);
  return true;
}

}  // namespace

SettingsAnswer LookUpSettings(std::string_view file, const Text& username) {
  // Decoded once: a UTF-16 file's text holds every user's entry too.
  const ProfileText text(file);
  SettingsAnswer answer;
  answer.username = username;
  for (const SettingsField& field : kSettingsFields) {
    answer.*field.member = ProfileTextLookup(text.view(), field.section, SettingKey(field, username));
  }
  return answer;
}

Text AnswerLookup(const SettingsAnswer& answer, const Text& section, const Text& key) {
  for (const SettingsField& field : kSettingsFields) {
    if (section == field.section && key == SettingKey(field, answer.username)) {
      return answer.*field.member;
    }
  }
  return Text();
}

Text EncodeSettingsAnswer(const SettingsAnswer& answer) {
  auto netstring = [](const Text& field) { return std::to_string(field.size()) + ":" + field + ","; };
  Text bytes = netstring(answer.username);
  for (const SettingsField& field : kSettingsFields) bytes += netstring(answer.*field.member);
  return bytes;
}

std::optional<SettingsAnswer> DecodeSettingsAnswer(std::string_view bytes) {
  SettingsAnswer answer;
  if (!TakeField(bytes, answer.username)) return std::nullopt;
  for (const SettingsField& field : kSettingsFields) {
    if (!TakeField(bytes, answer.*field.member)) return std::nullopt;
  }
  if (!bytes.empty()) return std::nullopt;
  return answer;
}

}  // namespace morvane
