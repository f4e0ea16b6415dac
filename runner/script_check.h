#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "launcher/io_posix.h"

namespace morvane {

// Why a file is not run. what() is one sentence for the user.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens `path` for reading when it is the logon script the launcher wrote for
// the user running this: "logon.cmd" in the folder the launcher's own rule
// gives, no link, a regular file, the user's own, readable and writable by
// the user alone. Every check is made on the descriptor that is returned, so
// the file can't be swapped between check and read. Throws Refusal.
std::unique_ptr<FileDescriptor> OpenOwnLogonScript(const std::string& path);

}  // namespace morvane
