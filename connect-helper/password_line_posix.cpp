/*
 * Cuts the password out of the raw input, or refuses it.
 */
#include "connect-helper/password_line_posix.h"

#include "connect-helper/exit_status.h"

namespace morvane::connect {

std::string PasswordLine(std::string_view input) {
  // Without a newline, find returns npos and the whole input is the line.
  const std::string_view line = input.substr(0, input.find('\n'));
  if (line.size() > kMaxPasswordBytes) throw LongPasswordRefusal();
  if (line.find('\0') != std::string_view::npos)
    throw Refusal(kRefusedStatus, "the password is refused: it holds a NUL byte.");
  return std::string(line);
}

}  // namespace morvane::connect
