/*
 * Wraps the POSIX file and account calls the launcher needs. WriteAll and Close report a failure
 * as an errno value, 0 meaning success, and ThrowIoError sorts such a value into an IoErrorKind
 * and throws it. The account lookups and ReadWholeFile answer with an empty result instead.
 */
#include "launcher/io_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "launcher/exceptions.h"
#include "launcher/paths.h"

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
      // ENOENT alone doesn't tell a missing file from a missing folder, so the folder is looked
      // up. A path without a folder part gives kNotFound.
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

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  int result = close(fd_);
  // Forgotten even when close fails, so a second Close can't hit a number since given to another
  // file. Linux has already released the descriptor when it reports EINTR, hence no retry.
  fd_ = -1;
  return result == 0 || errno == EINTR ? 0 : errno;
}

void ThrowIoError(int error, const Text& path) { throw MakeIoError(KindOf(error, path), error); }

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return errno;
    // Nothing written and no error: a device that takes no more.
    if (done == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

// Follows symbolic links, and two hard links to one file match. When either path can't be looked
// up the answer is false, even for equal paths.
bool SameFile(const Text& a, const Text& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

namespace {

// One getpwuid_r or getpwnam_r call through `lookup`, its buffer grown for as
// long as the entry does not fit; the entry, or nullptr when there is none.
template <typename Lookup>
const struct passwd* LookUpAccount(struct passwd& entry, std::vector<char>& buffer, Lookup lookup) {
  buffer.resize(1024);
  for (;;) {
    struct passwd* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    // Doubles from 1 KiB up to 1 MiB; an entry that still doesn't fit counts as not found.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 ? found : nullptr;
  }
}

}  // namespace

Text AccountName(unsigned long uid) {
  struct passwd entry;
  std::vector<char> buffer;
  const struct passwd* found =
      LookUpAccount(entry, buffer, [uid](auto... args) { return getpwuid_r(static_cast<uid_t>(uid), args...); });
  return found != nullptr && found->pw_name != nullptr ? Text(found->pw_name) : Text();
}

std::optional<unsigned long> AccountId(const Text& name) {
  struct passwd entry;
  std::vector<char> buffer;
  const struct passwd* found =
      LookUpAccount(entry, buffer, [&name](auto... args) { return getpwnam_r(name.c_str(), args...); });
  if (found == nullptr) return std::nullopt;
  return static_cast<unsigned long>(found->pw_uid);
}

std::optional<Text> ReadWholeFile(const Text& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG test
  // then turns it away.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Text bytes;
  // The size is only a hint: reading goes on until read returns 0, so a file that grows meanwhile
  // is still taken whole.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[64 * 1024];
  for (;;) {
    ssize_t got = read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace morvane
