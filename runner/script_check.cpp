#include "runner/script_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/trusted/accounts_posix.h"
#include "core/trusted/paths.h"
#include "core/trusted/script_folder.h"

namespace morvane {

namespace {

constexpr std::string_view kDelimiters = "/";

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Errno() { return std::strerror(errno); }

// Whether `path` names the file `info` describes, now, after following links.
bool Names(const std::string& path, const struct stat& info) {
  struct stat named;
  return stat(path.c_str(), &named) == 0 && SameInode(named, info);
}

// The folder part of `path`, without its trailing "/"; "." for a bare name.
std::string FolderOf(const std::string& path) {
  std::string folder = ExtractFilePath(path, kDelimiters);
  if (folder.empty()) return ".";
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

}  // namespace

FileDescriptor OpenOwnLogonScript(const std::string& path) {
  std::string folder;
  try {
    folder = LogonScriptFolder();
  } catch (const ScriptFolderRefused& refused) {
    throw Refusal(kNotRunStatus, "you have no logon-script folder of your own: " + refused.Message());
  }
  if (folder.empty()) folder = "/";
  const Refusal not_own(kNotRunStatus, "it is not the logon script in your own folder " + folder);
  if (ExtractFileName(path, kDelimiters) != kLogonScriptName) throw not_own;

  // The script is opened from the folder itself, never through `path`: links
  // in `path` are someone's to swap between any two lookups of it.
  FileDescriptor own_folder(open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (own_folder.get() < 0 && errno == ENOTDIR) {
    struct stat link;
    const Text owner = lstat(folder.c_str(), &link) == 0 ? ", owned by " + AccountShown(link.st_uid) : Text();
    throw Refusal(kNotRunStatus,
                  "your own logon-script folder " + folder + " is a link or no folder" + owner +
                      "; name the folder itself in the variable that leads there (temp, XDG_RUNTIME_DIR or TMPDIR)");
  }
  if (own_folder.get() < 0) {
    throw Refusal(kNotRunStatus,
                  "your own logon-script folder " + folder + " can't be opened (" + Errno() +
                      "); set the variable that leads there (temp, XDG_RUNTIME_DIR or TMPDIR) to a folder of your own");
  }
  FileDescriptor script(
      openat(own_folder.get(), kLogonScriptName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (script.get() < 0) {
    const int error = errno;
    struct stat folder_info;
    // Nothing runs either way; `path` only chooses the message.
    if (fstat(own_folder.get(), &folder_info) != 0 || !Names(FolderOf(path), folder_info)) throw not_own;
    if (error == ELOOP) throw Refusal(kNotRunStatus, "it is a symbolic link");
    throw Refusal(kNotRunStatus, std::string("it can't be opened: ") + std::strerror(error));
  }

  struct stat info;
  if (fstat(script.get(), &info) != 0) throw Refusal(kNotRunStatus, "it can't be examined: " + Errno());
  // Whatever `path` named a moment ago, only the file opened above runs, and
  // only when `path` names it still.
  if (!Names(path, info)) throw not_own;
  if (!S_ISREG(info.st_mode)) throw Refusal(kNotRunStatus, "it is not a regular file");
  if (info.st_size > static_cast<off_t>(kMaxScriptBytes)) {
    throw Refusal(kNotRunStatus, "it is larger than " + std::to_string(kMaxScriptBytes) +
                                     " bytes, far more than any logon script Morvane writes");
  }
  if (info.st_uid != geteuid()) throw Refusal(kNotRunStatus, "it belongs to another user");
  if ((info.st_mode & 07777 & ~mode_t{0600}) != 0) {
    throw Refusal(kNotRunStatus, "its mode " + Octal(info.st_mode) + " gives more than read and write to you alone");
  }
  return script;
}

}  // namespace morvane
