#pragma once

// The one POSIX way to replace a file, for the launcher's script and the
// admin tool's settings file alike.

#include <memory>
#include <optional>

#include "launcher/system.h"
#include "launcher/text.h"

namespace morvane {

// What the new file is to be: its permission bits and, when set, its owner
// and group (only root may give a file away; anyone may keep their own).
struct ReplacementAccess {
  unsigned mode = 0600;
  std::optional<unsigned> owner;
  std::optional<unsigned> group;
};

// A new file beside `target` with `access` (or EInOutError when it can't
// have it), which Commit() flushes to disk,
// renames over `target` (a link planted there is replaced, not followed)
// and makes durable by flushing the folder. Throws EInOutError; destroying
// it before Commit() removes it and leaves `target` as it was.
std::unique_ptr<OutputFile> CreateReplacementFile(const Text& target, const ReplacementAccess& access = {});

}  // namespace morvane
