/*
 * Looks at files by path and turns errno values into exceptions. ReadWholeFile opens the file into
 * a FileDescriptor, which closes it on every return, and leaves the reading to ReadToEnd;
 * ThrowIoError has KindOf sort the error, which may stat the path's folder.
 */
#include "core/files_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include "core/exceptions.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/paths.h"

namespace morvane {

namespace {

bool FolderExists(const Text& path) {
  Text folder = ExtractFilePath(path, "/");
  if (folder.empty()) return true;
  struct stat info;
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

IoErrorKind KindOf(int error, const Text& path) {
  switch (error) {
    case ENOENT:
      // ENOENT alone does not tell which part is missing: /etc/x.ini gives kNotFound when /etc
      // exists, /nosuch/x.ini gives kBadPath.
      return FolderExists(path) ? IoErrorKind::kNotFound : IoErrorKind::kBadPath;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
      return IoErrorKind::kBadPath;
    case EMFILE:
    case ENFILE:
      return IoErrorKind::kTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return IoErrorKind::kAccessDenied;
    default:
      return IoErrorKind::kOther;
  }
}

}  // namespace

void ThrowIoError(int error, const Text& path) { throw MakeIoError(KindOf(error, path), error); }

bool PathsLeadToOneFile(const Text& a, const Text& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && SameInode(first, second);
}

std::optional<Text> ReadWholeFile(const Text& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, before fstat can turn it down.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Text bytes;
  // No limit of its own: limit + 1 must still be a size.
  constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max() - 1;
  if (ReadToEnd(fd.get(), kAnySize, bytes) != 0) return std::nullopt;
  return bytes;
}

}  // namespace morvane
