#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// A byte string in the system's code page. It may be empty and may hold zero
// bytes; nothing in the launcher decodes it.
using Text = std::string;

// Overwrites the bytes of `secret` with zeros through a volatile pointer, so
// that the stores to memory about to be freed are not left out.
inline void WipeText(Text& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
}

}  // namespace morvane
