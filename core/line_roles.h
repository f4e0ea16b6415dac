#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "core/trusted/text.h"

namespace morvane {

// The lines of a template with a role of their own. The launcher always
// writes this many, taking an empty line (or Ctrl-Z) for one the template
// lacks, and then copies whatever is left.
inline constexpr std::size_t kRoleLines = 4;

// The arguments line `number` (counted from 1) of a template is formatted
// with, in the order its directives index them: line 2 takes the record's
// fwsite, username and password, line 4 its password and username. Empty for
// every other line, which the script holds as it is.
std::vector<Text> LineArguments(std::size_t number, const LauncherRecord& record);

// Line `number` of a template as the logon script holds it: formatted with
// LineArguments (fitting quoted directives to the system's text), or
// unchanged when there are none. Throws what Format throws.
Text ScriptLine(std::size_t number, std::string_view line, const LauncherRecord& record);

}  // namespace morvane
