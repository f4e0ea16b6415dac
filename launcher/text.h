#pragma once

#include <string>

namespace morvane {

// A byte string in the system's code page. It may be empty and may hold zero
// bytes; nothing in the launcher decodes it.
using Text = std::string;

}  // namespace morvane
