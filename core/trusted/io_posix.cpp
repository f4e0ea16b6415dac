#include "core/trusted/io_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace morvane {

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  int result = close(fd_);
  fd_ = -1;
  return result == 0 || errno == EINTR ? 0 : errno;
}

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

int ReadToEnd(int fd, std::size_t limit, Text& bytes) {
  // The first buffer fits what a settings file or an answer holds; a larger
  // file grows it.
  constexpr std::size_t kFirstSize = 64 * 1024;
  WipeText(bytes);
  bytes.assign(std::min(limit, kFirstSize - 1) + 1, '\0');
  std::size_t size = 0;
  for (;;) {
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
      bytes.resize(size);
      return error;
    }
    size += static_cast<std::size_t>(got);
  }
}

int ReadLine(int fd, std::size_t limit, Text& line) {
  WipeText(line);
  line.clear();
  line.reserve(limit + 1);
  for (;;) {
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return line.empty() ? ENODATA : 0;
    if (c == '\n') return 0;
    line += c;
    if (line.size() > limit) return EFBIG;
  }
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace morvane
