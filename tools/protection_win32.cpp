/*
 * Refuses to protect a settings file on Windows, and reports no protection findings there.
 */
#include "launcher/exceptions.h"
#include "tools/protection.h"

namespace morvane::admin {

void ProtectSettings(const Text&) {
  throw Exception(
      "Windows has no protected mode: every user's launcher reads the one settings file itself (see the README)");
}

// Empty rather than throwing, so checks can run here too.
std::vector<Finding> ProtectionFindings(const Text&) { return {}; }

}  // namespace morvane::admin
