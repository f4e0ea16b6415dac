/*
 * Wraps POSIX input, output and account lookups. ReadWholeFile opens a file, checks its type and
 * hands the descriptor to ReadToEnd. The account and group lookups each pass a small lambda to
 * LookUp, which owns the retry loop, and copy what they return before their buffer goes. WriteAll,
 * ReadToEnd and ReadLine retry after EINTR and return 0 or an errno value.
 */
#include "core/io_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/exceptions.h"
#include "core/paths.h"

namespace morvane {

namespace {

bool FolderExists(const Text& path) {
  Text folder = ExtractFilePath(path, "/");
  // A bare file name lies in the current directory, so ENOENT on it means a missing file, not a
  // bad path.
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
    // The sizes run 1024, 2048 and on to 16 MiB (1 << 24); ERANGE at that size ends the lookup as
    // failed.
    if (error == ERANGE && buffer.size() < (1u << 24)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // The error comes as the return value, not in errno, and an absent entry can come as 0 with
    // `found` null, so both are checked.
    return error == 0 && found != nullptr;
  }
}

// Copies the strings, as the pointers in `entry` lead into the caller's buffer.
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
  // Given up even when close fails: the number may already belong to another file, which a second
  // close from the destructor would hit.
  fd_ = -1;
  return result == 0 || errno == EINTR ? 0 : errno;
}

void ThrowIoError(int error, const Text& path) { throw MakeIoError(KindOf(error, path), error); }

bool OpenStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // open takes the lowest free number. Going up from 0, all numbers below `fd` are in use by
    // now, so the result has to be `fd` itself.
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
    // After a short write the loop goes on with the rest: of 10 bytes with 4 taken, the last 6.
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

int ReadToEnd(int fd, std::size_t limit, Text& bytes) {
  // The first buffer fits what a settings file or an answer holds; a larger
  // file grows it.
  constexpr std::size_t kFirstSize = 64 * 1024;
  WipeText(bytes);
  // One byte more than the limit, so that a full buffer proves the input too long: limit 10 gives
  // 11 bytes, and a 10-byte file leaves one free for the read that meets the end.
  bytes.assign(std::min(limit, kFirstSize - 1) + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    // Growth doubles but stops at limit + 1: with limit 100000 the sizes are 65536, then 100001.
    if (size == bytes.size()) {
      if (size > limit) return EFBIG;
      // A larger buffer, the bytes copied over and the old one wiped: a
      // string's own growth would leave them in freed memory.
      Text larger(std::min(limit - size, size) + size + 1, '\0');
      std::memcpy(larger.data(), bytes.data(), size);
      WipeText(bytes);
      bytes.swap(larger);
    }
    const ssize_t got = read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      // Cuts off the unfilled zeros. On an error too, the bytes read so far stay in `bytes`.
      bytes.resize(size);
      return error;
    }
    size += static_cast<std::size_t>(got);
  }
}

int ReadLine(int fd, std::size_t limit, Text& line) {
  WipeText(line);
  line.clear();
  // Room for the limit + 1 bytes the loop can reach, so no append reallocates and leaves a copy in
  // freed memory.
  line.reserve(limit + 1);
  for (;;) {
    char c = 0;
    // One byte at a time, so that nothing after the LF is taken from the descriptor.
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    // ENODATA tells the end of input from an empty line, which gives 0; a last line without LF
    // still counts.
    if (got == 0) return line.empty() ? ENODATA : 0;
    if (c == '\n') return 0;
    line += c;
    if (line.size() > limit) return EFBIG;
  }
}

// An inode number is unique only within its device, so both are compared.
bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool PathsLeadToOneFile(const Text& a, const Text& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && SameInode(first, second);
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
  // Checks the open descriptor, not the path, so the file tested is the one read.
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Text bytes;
  // No limit of its own: limit + 1 must still be a size.
  constexpr std::size_t kAnySize = std::numeric_limits<std::size_t>::max() - 1;
  if (ReadToEnd(fd.get(), kAnySize, bytes) != 0) return std::nullopt;
  return bytes;
}

}  // namespace morvane
