#include "runner/script_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/exceptions.h"
#include "launcher/logon_script.h"
#include "launcher/paths.h"
#include "launcher/script_folder_posix.h"

namespace morvane {

namespace {

constexpr std::string_view kDelimiters = "/";

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::unique_ptr<FileDescriptor> OpenOwnLogonScript(const std::string& path) {
  std::string folder;
  try {
    folder = LogonScriptFolder();
  } catch (const EInOutError& error) {
    throw Refusal("your own logon-script folder can't be used (" + error.Message() + ")");
  }
  // The folder part of `path` ends with "/" (or is empty for a bare name).
  std::string path_folder = ExtractFilePath(path, kDelimiters);
  if (path_folder.empty())
    path_folder = ".";
  else if (path_folder.size() > 1)
    path_folder.pop_back();
  if (ExtractFileName(path, kDelimiters) != kLogonScriptName || !SameFile(path_folder, folder.empty() ? "/" : folder)) {
    throw Refusal("it is not the logon script in your own folder " + (folder.empty() ? "/" : folder));
  }

  auto fd =
      std::make_unique<FileDescriptor>(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd->get() < 0) {
    if (errno == ELOOP) throw Refusal("it is a symbolic link");
    throw Refusal(std::string("it can't be opened: ") + std::strerror(errno));
  }
  struct stat info;
  if (fstat(fd->get(), &info) != 0) throw Refusal(std::string("it can't be examined: ") + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw Refusal("it is not a regular file");
  if (info.st_uid != geteuid()) throw Refusal("it belongs to another user");
  if ((info.st_mode & 07777 & ~mode_t{0600}) != 0) {
    throw Refusal("its mode " + Octal(info.st_mode) + " gives more than read and write to you alone");
  }
  return fd;
}

}  // namespace morvane
