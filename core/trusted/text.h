#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// A byte string in the system's code page. It may be empty and may hold zero
// bytes; nothing in the launcher decodes it.
using Text = std::string;

// Overwrites `size` bytes at `secret` with zeros through a volatile pointer,
// so that the stores to memory about to be freed or left are not left out.
// The one wipe of every program, for a password or a settings file's bytes.
inline void WipeBytes(void* secret, std::size_t size) {
  volatile char* bytes = static_cast<char*>(secret);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

// WipeBytes over the whole of `secret`; its size stays.
inline void WipeText(Text& secret) { WipeBytes(secret.data(), secret.size()); }

// Wipes a secret however the scope is left, a refusal's exception included.
class WipedOnExit {
 public:
  explicit WipedOnExit(Text& secret) : secret_(secret) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { WipeText(secret_); }

 private:
  Text& secret_;
};

}  // namespace morvane
