#pragma once

#include <cstddef>
#include <vector>

#include "core/settings.h"
#include "core/trusted/text.h"
#include "admin/finding.h"
#include "admin/settings_file.h"

// Who besides root controls a deployment: what `check` reports of the
// accounts that could change what every user's launcher reads or runs. One
// implementation per OS: control_findings_posix.cpp, control_findings_win32.cpp.
namespace morvane::admin {

// A finding for each file or folder on the way to the settings file, the
// template the launcher reads (`record`, as the settings give it) and the
// connect helper's site table that an account other than root (and the one
// running the tool) owns or may write, and for a template outside the
// deployment's folders; each with its fix. And where the site table exists,
// each reason the connect helper would refuse every user, by the helper's
// own rules and words: the table, its lines, the cafiles it names, and for
// the installed launcher's deployment its FWsite (`fwsite_line` of the
// settings file, 0 for none) missing from it.
std::vector<Finding> ControlFindings(const SettingsFile& settings, const LauncherRecord& record,
                                     std::size_t fwsite_line);

}  // namespace morvane::admin
