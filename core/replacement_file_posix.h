#pragma once

// The one POSIX way to replace a file, for the launcher's script and the
// admin tool's settings file alike.

#include <memory>
#include <optional>
#include <vector>

#include "core/system.h"
#include "core/trusted/text.h"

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
// The new file has exactly `access`: no ACL entries, whatever the folder's
// default ACL would hand it.
std::unique_ptr<OutputFile> CreateReplacementFile(const Text& target, const ReplacementAccess& access = {});

// As CreateReplacementFile, for the file `name` in the folder open at
// `folder` (O_PATH will do): the new file is made there and renamed within
// it, whatever the folder's path leads to meanwhile. `target` is the path
// that messages name.
std::unique_ptr<OutputFile> CreateReplacementFileAt(int folder, const Text& name, const Text& target,
                                                    const ReplacementAccess& access);

// The new files of replacements of `target` that died before they were
// committed or removed (a killed process leaves its new file): beside
// `target`, named as this code names them, regular files of `owner` (a
// uid_t), held open by no live replacement. Their paths; none when the folder
// can't be read.
std::vector<Text> AbandonedReplacements(const Text& target, unsigned owner);

// Removes what AbandonedReplacements finds. Best effort: what stays is left
// for `check` to report.
void RemoveAbandonedReplacements(const Text& target, unsigned owner);

// As RemoveAbandonedReplacements, for the file `name` in the folder open at
// `folder` (O_PATH will do).
void RemoveAbandonedReplacementsAt(int folder, const Text& name, unsigned owner);

}  // namespace morvane
