/*
 * Chooses the record fields for a template line by its number and formats the line with them.
 */
#include "core/line_roles.h"

#include "core/format.h"
#include "core/system.h"

namespace morvane {

std::vector<Text> LineArguments(std::size_t number, const LauncherRecord& record) {
  switch (number) {
    case 2:
      return {record.fwsite, record.username, record.password};
    case 4:
      return {record.password, record.username};
    default:
      return {};
  }
}

Text ScriptLine(std::size_t number, std::string_view line, const LauncherRecord& record) {
  const std::vector<Text> args = LineArguments(number, record);
  // Skips Format, which would take a percent sign, as in %PATH%, for a directive.
  if (args.empty()) return Text(line);
  return Format(line, args, FitSystemText);
}

}  // namespace morvane
