#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "core/profile_lines.h"
#include "core/text.h"
#include "admin/deployment.h"

namespace morvane::admin {

// The template and what it is checked with.
struct CmdTemplate {
  std::string_view bytes;     // the whole template
  std::array<Text, 4> lines;  // its first four lines, as the launcher reads them
  Text path;                  // the template's path, which the findings name
  Text site;                  // FWsite, for formatting line 2
  bool windows;               // the tool runs on Windows: every template is cmd's
};

// Findings for a template cmd runs (on Windows; elsewhere one whose first
// line starts with "@", as command files do): a line 2 or 4 that puts the
// password on a line cmd parses instead of a data line that line 1 jumps
// over, and for each of the `users` (the settings' [user] entries) whose
// stored password holds a character such a line can't carry unchanged, one
// finding naming the user and the kind of character, never the password.
std::vector<Finding> CheckCmdPasswordLines(const CmdTemplate& tpl, const std::vector<ProfileLine>& users);

}  // namespace morvane::admin
