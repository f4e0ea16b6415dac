#pragma once

#include <string_view>

// Which group ids are system groups' on this machine.
namespace morvane::admin {

// The highest id of a system group by /etc/login.defs, given as its bytes:
// SYS_GID_MAX, else one below GID_MIN, else 999 (Debian's defaults).
unsigned long HighestSystemGid(std::string_view login_defs);

}  // namespace morvane::admin
