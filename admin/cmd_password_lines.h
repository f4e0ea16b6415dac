#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core/line_roles.h"
#include "core/trusted/profile_lines.h"
#include "core/trusted/text.h"
#include "admin/finding.h"

namespace morvane::admin {

// The template and what it is checked with.
struct CmdTemplate {
  std::string_view bytes;     // the whole template
  std::array<Text, kRoleLines> lines;  // its lines with roles, as the launcher reads them
  Text path;                           // the template's path, which the findings name
  Text site;                           // the record's fwsite, for formatting
  bool windows;                        // the tool runs on Windows: every template is cmd's
};

// Findings for a template cmd runs (on Windows; elsewhere one whose first
// line starts with "@", as command files do): a formatted line that puts
// the password on a line cmd parses instead of a data line that line 1 jumps
// over, and for each of the `users` (the settings' [user] entries) whose
// stored password holds a character such a line can't carry unchanged, one
// finding naming the user and the kind of character, never the password.
std::vector<Finding> CheckCmdPasswordLines(const CmdTemplate& tpl, const std::vector<ProfileLine>& users);

}  // namespace morvane::admin
