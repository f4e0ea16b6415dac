#pragma once

#include "core/system.h"
#include "core/trusted/limits.h"
#include "core/trusted/text.h"

namespace morvane {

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
