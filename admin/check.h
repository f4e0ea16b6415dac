#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/system.h"
#include "core/trusted/settings_fields.h"
#include "core/trusted/text.h"
#include "admin/finding.h"
#include "admin/settings_file.h"

// What `check` finds in a deployment: the settings file as the launcher's
// reader sees it, and the template as the launcher formats it.
namespace morvane::admin {

// Every finding for the deployment around the settings file, whose bytes
// (read once) are `bytes`: settings-file findings first, by line.
std::vector<Finding> CheckDeployment(System& real, const SettingsFile& settings, const Text& bytes);

// The line of the entry the launcher reads `field` from in the settings
// file's `bytes`; 0 when there is none.
std::size_t SettingLine(std::string_view bytes, const SettingsField& field);

}  // namespace morvane::admin
