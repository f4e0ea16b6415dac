#pragma once

#include <cstddef>

#include "core/trusted/text.h"

namespace morvane::admin {

// One thing `check` reports: where, and what is wrong.
struct Finding {
  Text file;
  std::size_t line;
  Text message;
};

}  // namespace morvane::admin
