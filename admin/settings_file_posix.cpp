/*
 * Works out which launcher reads a settings file on POSIX and why the user running the tool can't
 * read it. ExamineSettingsFile settles the launcher from the path, then goes from stat to open to
 * fstat, returning at the first answer. It shares ShapeProblem's verdict on type and size with
 * FileShapeProblem, while LookUpSetting works on bytes already read.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "core/files_posix.h"
#include "core/trusted/accounts_posix.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/paths.h"
#include "core/trusted/profile.h"
#include "core/trusted/protected_mode.h"
#include "admin/installation.h"
#include "admin/settings_file.h"
#include "admin/trusted_path_posix.h"

namespace morvane::admin {

namespace {

std::optional<Text> ShapeProblem(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "not a regular file (" + KindOfFile(info.st_mode) + ")";
  // A file of exactly kMaxSettingsBytes passes; one byte more is refused.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSettingsBytes) {
    return TooLargeFile(static_cast<std::uint64_t>(info.st_size));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Text> FileShapeProblem(const Text& path) {
  struct stat info;
  // A folder gives none here, though it is no regular file: ExamineSettingsFile words that case
  // itself.
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return ShapeProblem(info);
}

SettingsFile ExamineSettingsFile(const Text& path) {
  SettingsFile file;
  file.path = path;
  // The package's launcher reads its settings through a link into the site's
  // folder, and takes its template from its own folder, not the site's.
  const Text installed_settings = Text(kInstalledLauncher) + ".ini";
  file.installed = PathsLeadToOneFile(path, installed_settings);
  file.launcher = file.installed ? Text(kInstalledLauncher) : ChangeFileExt(path, "", "/");
  if (file.installed) {
    // realpath allocates the result, hence the free; if it fails, site_folder stays empty.
    if (char* real = realpath(path.c_str(), nullptr)) {
      file.site_folder = ExtractFilePath(real, "/");
      free(real);
    }
  }

  // A FIFO or a device is named, never opened: opening one can block or act.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
    file.unreadable = ShapeProblem(info);
    return file;
  }
  // The path may have become a FIFO since the stat: O_NONBLOCK keeps the open from waiting for a
  // writer.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // Saved at once, since later calls may overwrite errno.
  const int error = errno;
  if (fd.get() >= 0) {
    if (fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
      file.unreadable = "it is a folder; name the settings file in it, e.g. " +
                        (path.back() == '/' ? path : path + "/") + "morvane.ini";
    } else {
      file.unreadable = ShapeProblem(info);
    }
    return file;
  }
  // Only a refused permission counts as the helper's case, and `unreadable` stays unset; a missing
  // protected file is reported below.
  if (error == EACCES && PathsLeadToOneFile(path, kProtectedSettings)) {
    file.helper_answers = true;
    return file;
  }
  file.unreadable = strerror(error);
  file.missing = error == ENOENT;
  if (error == EACCES) *file.unreadable += "; run this as root, or as a user who may read it";
  return file;
}

Text LookUpSetting(System&, const SettingsFile&, std::string_view bytes, const Text& section, const Text& key) {
  return ProfileLookup(bytes, section, key);
}

bool IsLocalAccount(const Text& user) { return AccountId(user).has_value(); }

}  // namespace morvane::admin
