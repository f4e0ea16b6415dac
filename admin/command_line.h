#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/trusted/text.h"

namespace morvane::admin {

// Arguments the tool can't work with; exit status 2.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

// A settings file the command can't read; exit status 2 as for arguments,
// but the message says all there is to say.
class UnreadableSettings : public Exception {
 public:
  using Exception::Exception;
};

// A switch without a value, e.g. {"show-password", 0, &show}.
struct Flag {
  std::string_view long_name;
  char short_name;  // 0 for none
  bool* value;
};

// Splits `args` into flags (set to true) and operands, as getopt_long does
// with permutation: flags may stand anywhere, "--" ends them, a lone "-" is an
// operand, short flags may be bundled ("-hx") and a long flag may be cut to
// any prefix that names it alone. Throws UsageError for an unknown or
// ambiguous flag, or a value given to a flag.
std::vector<Text> ParseArguments(std::span<const Text> args, std::span<const Flag> flags);

}  // namespace morvane::admin
