#pragma once

#include <cstdint>

#include "core/trusted/text.h"

namespace morvane {

// The scrambling key of this build (set with the CMake cache variable
// MORVANE_SCRAMBLE_KEY).
std::uint8_t ScrambleKey();

// Each byte of `text` exclusive-or'ed with `key`; applying it twice gives the
// text back, so it also scrambles a password for storage.
Text UnscrambleText(const Text& text, std::uint8_t key = ScrambleKey());

}  // namespace morvane
