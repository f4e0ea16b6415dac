/*
 * XORs a copy of the text with a one-byte key fixed at build time.
 */
#include "core/scramble.h"

#include "core/scramble_key.h"

namespace morvane {

std::uint8_t ScrambleKey() { return kScrambleKey; }

Text UnscrambleText(const Text& text, std::uint8_t key) {
  Text result(text);
  // A byte equal to `key` becomes zero, so the result's length is its size().
  for (char& c : result) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ key);
  return result;
}

}  // namespace morvane
