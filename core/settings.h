#pragma once

#include <cstddef>

#include "core/system.h"
#include "core/text.h"

namespace morvane {

// The most any of our programs reads of a settings file or a template: ten
// thousand users of a hundred bytes each, far more than any site has, and
// little enough that a huge or sparse file is refused at once instead of read.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

// What the start action needs, loaded once per program start.
struct LauncherRecord {
  Text fwsite;
  Text username;
  Text password;  // in clear
  Text scriptfile;
};

// The settings file of the executable at `exe_path`: same folder and name,
// extension ".ini".
Text SettingsPath(System& system, const Text& exe_path);

// Fills `record` field by field from the settings file and the OS. On an
// exception the fields set before it keep their values.
void LoadLauncherRecord(System& system, LauncherRecord& record);

}  // namespace morvane
