#pragma once

#include <string>

#include "runner/script_check.h"

namespace morvane {

// Replaces this process with /bin/sh running the script read from `script`:
// the same bytes, less the CR before each LF, with $0 set to `path` so the
// script can delete itself, and standard input, output and error as they
// are. The text reaches the shell through an in-memory file, never a command
// line, and no program the script starts inherits a descriptor of it.
// Returns only on failure, by throwing the Refusal that says what failed.
[[noreturn]] void ExecLogonScript(const FileDescriptor& script, const std::string& path);

}  // namespace morvane
