#include "core/io_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/exceptions.h"
#include "core/paths.h"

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

// Runs `get`, a getpwuid_r or getgrnam_r, with a buffer grown until the
// entry fits (a group of many members needs more than any fixed size), so
// that a long entry never reads as a missing one. The entry points into
// `buffer`.
template <typename Entry, typename Get>
bool LookUp(Get get, Entry& entry, std::vector<char>& buffer) {
  buffer.resize(1024);
  for (;;) {
    Entry* found = nullptr;
    const int error = get(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 24)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error == 0 && found != nullptr;
  }
}

GroupEntry ToGroupEntry(const struct group& entry) {
  GroupEntry group{entry.gr_name != nullptr ? entry.gr_name : "", entry.gr_gid, {}};
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    group.members.push_back(*member);
  return group;
}

}  // namespace

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  int result = close(fd_);
  fd_ = -1;
  return result == 0 || errno == EINTR ? 0 : errno;
}

void ThrowIoError(int error, const Text& path) { throw MakeIoError(KindOf(error, path), error); }

bool OpenStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    if (open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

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

bool SameFile(const Text& a, const Text& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

Text AccountName(unsigned long uid) {
  struct passwd entry;
  std::vector<char> buffer;
  auto get = [uid](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
    return getpwuid_r(static_cast<uid_t>(uid), e, b, n, f);
  };
  if (!LookUp(get, entry, buffer) || entry.pw_name == nullptr) return Text();
  return Text(entry.pw_name);
}

Text AccountShown(unsigned long uid) {
  const Text name = AccountName(uid);
  return (name.empty() ? Text() : name + " ") + "(user id " + std::to_string(uid) + ")";
}

std::optional<unsigned long> AccountId(const Text& name) {
  struct passwd entry;
  std::vector<char> buffer;
  auto get = [&name](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
    return getpwnam_r(name.c_str(), e, b, n, f);
  };
  if (!LookUp(get, entry, buffer)) return std::nullopt;
  return static_cast<unsigned long>(entry.pw_uid);
}

std::optional<GroupEntry> FindGroup(const Text& name) {
  struct group entry;
  std::vector<char> buffer;
  auto get = [&name](struct group* e, char* b, std::size_t n, struct group** f) {
    return getgrnam_r(name.c_str(), e, b, n, f);
  };
  if (!LookUp(get, entry, buffer)) return std::nullopt;
  return ToGroupEntry(entry);
}

Text GroupName(unsigned long gid) {
  struct group entry;
  std::vector<char> buffer;
  auto get = [gid](struct group* e, char* b, std::size_t n, struct group** f) {
    return getgrgid_r(static_cast<gid_t>(gid), e, b, n, f);
  };
  if (!LookUp(get, entry, buffer) || entry.gr_name == nullptr) return Text();
  return Text(entry.gr_name);
}

std::optional<Text> ReadWholeFile(const Text& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Text bytes;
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
