#pragma once

#include "core/trusted/text.h"

namespace morvane::service {

// Writes `message` (ANSI code page) to the Windows event log under the
// source "morvane-settings": a warning for a refusal, an error for a failure
// of the service itself. Never throws; a log that can't be written is
// skipped, as the answer doesn't depend on it. No message holds a password.
void LogWarning(const Text& message);
void LogError(const Text& message);

}  // namespace morvane::service
