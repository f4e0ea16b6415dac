#include "launcher/script_folder_posix.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "launcher/exceptions.h"

namespace morvane {

namespace {

// A folder named by the environment, without trailing "/" (so "/" itself
// becomes ""); nothing when the variable is unset or empty.
std::optional<Text> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  Text folder = value;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

bool IsPrivateFolder(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool OthersMayWrite(const Text& folder) {
  struct stat info;
  // A folder that can't be looked at is left to fail where the script is
  // written, with the message that names the real fault.
  if (stat(folder.empty() ? "/" : folder.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The user's own folder inside a shared one. Another user may have made the
// name first, as a folder or a link: that is refused, never used.
Text OwnFolderIn(const Text& shared) {
  Text own = shared + "/morvane-" + std::to_string(geteuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) throw MakeIoError(IoErrorKind::kAccessDenied, errno);
  struct stat info;
  if (lstat(own.c_str(), &info) != 0) throw MakeIoError(IoErrorKind::kAccessDenied, errno);
  if (!IsPrivateFolder(info)) throw MakeIoError(IoErrorKind::kAccessDenied, EACCES);
  return own;
}

}  // namespace

Text LogonScriptFolder() {
  if (std::optional<Text> temp = FromEnvironment("temp")) return *temp;

  if (std::optional<Text> runtime = FromEnvironment("XDG_RUNTIME_DIR")) {
    struct stat info;
    if (stat(runtime->empty() ? "/" : runtime->c_str(), &info) == 0 && IsPrivateFolder(info)) return *runtime;
  }

  Text shared = FromEnvironment("TMPDIR").value_or("/tmp");
  return OthersMayWrite(shared) ? OwnFolderIn(shared) : shared;
}

}  // namespace morvane
