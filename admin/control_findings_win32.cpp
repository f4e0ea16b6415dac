#include "admin/control_findings.h"

namespace morvane::admin {

// Windows' ACLs are the installer's to set (see the README); nothing here.
std::vector<Finding> ControlFindings(const SettingsFile&, const Text&) { return {}; }

}  // namespace morvane::admin
