#pragma once

// What the launcher and the admin tool look up by a file's name: the whole
// of a file without a limit, whether two names lead to one file, and errno
// as the launcher's errors. Kept out of the trusted base (core/trusted/),
// whose programs decide on what they opened, once, under a limit.

#include <optional>

#include "core/trusted/text.h"

namespace morvane {

// The whole of the regular file at `path`; nothing when it can't be opened
// or read, or is no regular file (a FIFO or a device could block or never
// end).
std::optional<Text> ReadWholeFile(const Text& path);

// Whether the two paths lead to one file (or folder) now, after following
// links.
bool PathsLeadToOneFile(const Text& a, const Text& b);

// Throws the EInOutError for `error` (an errno value) met on `path`: the
// messages users know from Windows, by meaning.
[[noreturn]] void ThrowIoError(int error, const Text& path);

}  // namespace morvane
