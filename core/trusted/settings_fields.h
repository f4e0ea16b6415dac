#pragma once

#include <string_view>

#include "core/trusted/text.h"

namespace morvane {

// The settings file's sections, spelled as the deployed files spell them.
inline constexpr std::string_view kOptionsSection = "Options";
inline constexpr std::string_view kUserSection = "user";

// What the settings file holds for one user, as the settings helper (Linux)
// and the settings service (Windows) answer it to the launcher. The fields
// carry the launcher record's names (settings.h), whatever the file calls
// them.
struct SettingsAnswer {
  Text username;    // the name the entry was looked up under
  Text password;    // still scrambled
  Text fwsite;      //
  Text scriptfile;  // the template's name, as the file holds it
};

// One setting: where the file holds it and which field of the answer
// carries it.
struct SettingsField {
  std::string_view section;
  std::string_view key;  // empty: the entry named after the user
  Text SettingsAnswer::*member;
};

// Every setting the launcher reads, in the order an answer carries them
// after the user's name. The launcher's reading, the answer's lookup and
// encoding, and morvane-admin all name the settings from here, so a file
// and its answer can't disagree on a name.
inline constexpr SettingsField kSettingsFields[] = {
    {kUserSection, "", &SettingsAnswer::password},
    {kOptionsSection, "FWsite", &SettingsAnswer::fwsite},
    {kOptionsSection, "skript", &SettingsAnswer::scriptfile},
};
inline constexpr const SettingsField& kPasswordSetting = kSettingsFields[0];
inline constexpr const SettingsField& kFwsiteSetting = kSettingsFields[1];
inline constexpr const SettingsField& kScriptfileSetting = kSettingsFields[2];

// The key `field` has for the user named `username`.
inline std::string_view SettingKey(const SettingsField& field, std::string_view username) {
  return field.key.empty() ? username : field.key;
}

}  // namespace morvane
