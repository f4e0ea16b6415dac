/*
 * Sorts arguments into flags and operands in one pass. ParseArguments passes each word with a dash
 * to FindLong or FindShort, which return the matching entry or throw UsageError, and then sets the
 * bool behind that entry. Flags are set as they are met, so those before a bad argument stay set
 * when it throws.
 */
#include "admin/command_line.h"

namespace morvane::admin {

namespace {

const Flag& FindLong(std::string_view name, std::span<const Flag> flags) {
  const Flag* found = nullptr;
  int prefix_matches = 0;
  for (const Flag& flag : flags) {
    // An exact name wins at once: with flags 'show' and 'show-password', '--show' is clear while
    // '--sh' is ambiguous.
    if (flag.long_name == name) return flag;
    if (flag.long_name.substr(0, name.size()) == name) {
      found = &flag;
      ++prefix_matches;
    }
  }
  if (prefix_matches == 1) return *found;
  if (prefix_matches > 1) throw UsageError("option '--" + Text(name) + "' is ambiguous");
  throw UsageError("unrecognized option '--" + Text(name) + "'");
}

const Flag& FindShort(char name, std::span<const Flag> flags) {
  for (const Flag& flag : flags) {
    if (flag.short_name != 0 && flag.short_name == name) return flag;
  }
  throw UsageError("invalid option -- '" + Text(1, name) + "'");
}

}  // namespace

std::vector<Text> ParseArguments(std::span<const Text> args, std::span<const Flag> flags) {
  std::vector<Text> operands;
  bool options_ended = false;
  for (const Text& arg : args) {
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg[1] == '-') {
      std::string_view body = std::string_view(arg).substr(2);
      std::size_t equals = body.find('=');
      // Without '=', equals is npos and substr takes the whole body.
      const Flag& flag = FindLong(body.substr(0, equals), flags);
      if (equals != std::string_view::npos) {
        throw UsageError("option '--" + Text(flag.long_name) + "' doesn't allow an argument");
      }
      *flag.value = true;
    } else {
      for (char c : std::string_view(arg).substr(1)) *FindShort(c, flags).value = true;
    }
  }
  return operands;
}

}  // namespace morvane::admin
