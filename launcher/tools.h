#pragma once

#include <cstdint>

#include "launcher/system.h"
#include "launcher/text.h"

namespace morvane {

// The scrambling key of this build (set with the CMake cache variable
// MORVANE_SCRAMBLE_KEY).
std::uint8_t ScrambleKey();

// The name of the user the program runs as; empty when the OS has none.
Text CurrentUserName(System& system);

// Each byte of `text` exclusive-or'ed with `key`; applying it twice gives the
// text back, so it also scrambles a password for storage.
Text UnscrambleText(const Text& text, std::uint8_t key = ScrambleKey());

// Asks the shell to open `document` with `parameters`; an empty document
// makes no request. The shell's own failures are ignored.
void ShellOpen(System& system, const Text& document, const Text& parameters);

}  // namespace morvane
