#include "core/trusted/script_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/trusted/accounts_posix.h"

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

[[noreturn]] void Refuse(int error, const Text& detail) {
  throw ScriptFolderRefused(error, detail);
}

const char kOwnTmpdir[] =
    "set TMPDIR to a folder of your own that only you may enter (mkdir -m 700 ~/tmp), or unset it";

// The user's own folder inside a shared one. Another user may have made the
// name first, as a folder or a link: that is refused, never used.
Text OwnFolderIn(const Text& shared) {
  Text own = shared + "/morvane-" + std::to_string(geteuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    Refuse(errno, "your folder " + own + " can't be made (" + std::strerror(errno) + "); " + kOwnTmpdir);
  }
  struct stat info;
  if (lstat(own.c_str(), &info) != 0) {
    Refuse(errno, "your folder " + own + " can't be examined (" + std::strerror(errno) + "); " + kOwnTmpdir);
  }
  if (IsPrivateFolder(info)) return own;
  if (info.st_uid != geteuid()) {
    Refuse(EACCES, own + " belongs to " + AccountShown(info.st_uid) +
                       ", not to you; ask your administrator to remove it (rm -r " + own + "), or " + kOwnTmpdir);
  }
  if (!S_ISDIR(info.st_mode)) {
    Refuse(EACCES, own + " is yours but a link or no folder; remove it (rm " + own + ") and start again");
  }
  Refuse(EACCES, own + " is yours but open to others; close it (chmod 700 " + own + ") and start again");
}

}  // namespace

Text LogonScriptFolder() {
  if (std::optional<Text> temp = FromEnvironment("temp")) return *temp;

  if (std::optional<Text> runtime = FromEnvironment("XDG_RUNTIME_DIR")) {
    struct stat info;
    if (stat(runtime->empty() ? "/" : runtime->c_str(), &info) == 0 && IsPrivateFolder(info)) return *runtime;
  }

  Text shared = FromEnvironment("TMPDIR").value_or("/tmp");
  struct stat info;
  // A folder that can't be looked at is left to fail where the script is
  // written, with the message that names the real fault.
  if (stat(shared.empty() ? "/" : shared.c_str(), &info) != 0) return shared;
  // Another account may change its own folder's mode, or the folders in it,
  // whenever it likes: nothing in it is the user's.
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    Refuse(EACCES, "TMPDIR " + shared + " belongs to " + AccountShown(info.st_uid) +
                       ", not to you, so nothing in it is yours; " + kOwnTmpdir);
  }
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ? OwnFolderIn(shared) : shared;
}

}  // namespace morvane
