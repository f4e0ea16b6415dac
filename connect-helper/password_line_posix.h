#pragma once

// The Linux connect helper's password: what it takes from its caller.

#include <string>
#include <string_view>

namespace morvane::connect {

// The password: the first line of `input` without its line end. Throws
// Refusal when it is longer than kMaxPasswordBytes or holds a NUL byte.
std::string PasswordLine(std::string_view input);

}  // namespace morvane::connect
