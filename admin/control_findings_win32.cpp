#include "admin/control_findings.h"

namespace morvane::admin {

// Windows' ACLs are the installer's to set (docs/admin-windows.md); nothing here.
std::vector<Finding> ControlFindings(const SettingsFile&, const LauncherRecord&, std::size_t) { return {}; }

}  // namespace morvane::admin
