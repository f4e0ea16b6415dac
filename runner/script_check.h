#pragma once

#include <cstddef>
#include <string>

#include "core/trusted/io_posix.h"
#include "core/trusted/refusal.h"

namespace morvane {

// The runner's exit status when it runs nothing: a Refusal's status, whose
// what() is one sentence for the user.
inline constexpr int kNotRunStatus = 1;

// Far more than any logon script a template makes (a few kilobytes), and
// little enough to hold in memory: the script is copied there to run.
inline constexpr std::size_t kMaxScriptBytes = 64 << 20;

// Opens the logon script the launcher wrote for the user running this when
// `path` names it: "logon.cmd", opened from the folder the launcher's own
// rule gives (itself no link), no link, a regular file, the user's own,
// readable and writable by the user alone, at most kMaxScriptBytes. The file
// is opened once, judged on its descriptor and compared with what `path`
// names by device and inode, so no link swapped in `path` can change what is
// returned. Throws Refusal.
FileDescriptor OpenOwnLogonScript(const std::string& path);

}  // namespace morvane
