#pragma once

#include <vector>

#include "core/system.h"
#include "core/trusted/text.h"
#include "admin/finding.h"

// The protected mode of a deployment (its fixed places:
// core/trusted/protected_mode.h): one implementation per OS,
// protection_posix.cpp and protection_win32.cpp.
namespace morvane::admin {

// Makes the settings file at `path` (links followed) readable by root and the
// helper's group alone: owner root, that group, mode 0640. Refuses with an
// Exception, leaving the file as it was, unless `path` is the one file the
// installed helper answers from, in a folder only root can change, and the
// helper is installed setgid to the group, a system group no account is in.
// Removes the file's ACL entries. On Windows: gives the file beside the
// registered settings service the descriptor kProtectedFileSddl; refuses any
// other file.
void ProtectSettings(const Text& path);

// For the package, before it uses a group of the helper's name that it
// didn't make (Linux): why that group can't be the helper's, naming the fix;
// empty when it can, or when there is no such group. Throws Exception on
// Windows, which has no such group.
Text ExistingGroupProblem();

// What answers each user in the protected mode: "helper" or "service".
extern const char kProtectedModeAnswerer[];

// Where the tool's system takes a protected deployment's settings from:
// the file itself on Windows, where the launcher asks the service for it;
// on Linux the helper, which is asked only when the file can't be read.
extern const ProtectedSettingsSource kAdminSettingsSource;

// What `check` reports about who may read the settings file at `path`: a
// copy a killed set-password left beside it; and where the mode is
// available, that every user can read it, or neither the users nor the
// helper can, that ACL entries (its own, or its folder's default) let
// others in, or that the helper's group is some account's. On Windows: that
// users can read the settings file of the service, that the service is not
// running, or that a file only administrators can read has no service.
std::vector<Finding> ProtectionFindings(const Text& path);

}  // namespace morvane::admin
