#pragma once

#include "core/system.h"
#include "core/text.h"

namespace morvane {

// The user's session as the launcher meets it: who runs it, and the shell
// that opens documents for them.

// The name of the user the program runs as; empty when the OS has none.
Text CurrentUserName(System& system);

// Asks the shell to open `document` with `parameters`; an empty document
// makes no request. The shell's own failures are ignored.
void ShellOpen(System& system, const Text& document, const Text& parameters);

}  // namespace morvane
