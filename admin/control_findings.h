#pragma once

#include <vector>

#include "core/text.h"
#include "admin/deployment.h"
#include "admin/settings_file.h"

// Who besides root controls a deployment: what `check` reports of the
// accounts that could change what every user's launcher reads or runs. One
// implementation per OS: control_findings_posix.cpp, control_findings_win32.cpp.
namespace morvane::admin {

// A finding for each file or folder on the way to the settings file, the
// template at `template_path` and the connect helper's site table that an
// account other than root (and the one running the tool) owns or may write,
// and for a template outside the deployment's folders; each with its fix.
std::vector<Finding> ControlFindings(const SettingsFile& settings, const Text& template_path);

}  // namespace morvane::admin
