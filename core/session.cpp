/*
 * Passes session requests on to the caller's System, which tests can fake, and keeps no state
 * between calls.
 */
#include "core/session.h"

namespace morvane {

Text CurrentUserName(System& system) { return system.UserName(); }

void ShellOpen(System& system, const Text& document, const Text& parameters) {
  if (document.empty()) return;
  system.OpenDocument(document, parameters);
}

}  // namespace morvane
