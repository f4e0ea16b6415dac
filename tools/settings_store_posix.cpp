// Writing a settings file on POSIX: our own writer, and an atomic replace.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "tools/profile_writer.h"
#include "tools/settings_store.h"

namespace morvane::admin {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what, const Text& path, int error) {
  throw Exception(Text("can't ") + what + " " + path + ": " + strerror(error));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The file a chain of links ends at, even when that file doesn't exist yet:
// a deployment may link the settings file to one under /etc.
Text FollowLinks(const Text& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(current, error)) return current.string();
    fs::path target = fs::read_symlink(current, error);
    if (error) Fail("follow the link", current.string(), error.value());
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  Fail("follow the link", path, ELOOP);
}

// The whole file, or nothing when it doesn't exist.
Text ReadExisting(const Text& path, struct stat& info, bool& exists) {
  Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  exists = fd.get() >= 0;
  if (!exists) {
    if (errno == ENOENT) return Text();
    Fail("read", path, errno);
  }
  if (fstat(fd.get(), &info) != 0) Fail("read", path, errno);
  if (!S_ISREG(info.st_mode)) Fail("write", path, EINVAL);
  Text bytes;
  char chunk[16 * 1024];
  for (;;) {
    ssize_t got = read(fd.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("read", path, errno);
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// A new file beside `target` that replaces it on Commit(), or is removed.
class Replacement {
 public:
  explicit Replacement(const Text& target) : target_(target), temp_(target + ".XXXXXX") {
    Descriptor fd(mkostemp(temp_.data(), O_CLOEXEC));
    if (fd.get() < 0) Fail("create a file beside", target_, errno);
    fd_ = fd.Release();
  }
  ~Replacement() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temp_.c_str());
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  void Commit(const Text& bytes, const struct stat* like) {
    // The launcher runs as every user, so a new settings file must be
    // readable by all; an existing one keeps what the administrator chose.
    if (like) {
      // Owner and group before the mode, which chown may clear bits of. A
      // file that can't keep them is not written: the old mode on a new
      // group could let that group read every password (a protected file is
      // root's and the settings helper's group's, mode 0640).
      if (fchown(fd_, like->st_uid, like->st_gid) != 0) Fail("keep the owner and group of", target_, errno);
      if (fchmod(fd_, like->st_mode & 07777) != 0) Fail("write", target_, errno);
    } else if (fchmod(fd_, 0644) != 0) {
      Fail("write", target_, errno);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t done = write(fd_, data, left);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) Fail("write", target_, errno);
      data += done;
      left -= static_cast<std::size_t>(done);
    }
    if (fsync(fd_) != 0) Fail("write", target_, errno);
    int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) Fail("write", target_, errno);
    if (rename(temp_.c_str(), target_.c_str()) != 0) Fail("replace", target_, errno);
    committed_ = true;
  }

 private:
  Text target_;
  Text temp_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

Text FullSettingsPath(const Text& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (error) Fail("find the current folder for", path, error.value());
  return (current / path).string();
}

void StoreProfileString(const Text& path, const Text& section, const Text& key, const Text& value) {
  const Text target = FollowLinks(path);
  struct stat info {};
  bool exists = false;
  const Text before = ReadExisting(target, info, exists);
  // New files get CR LF: the same deployment is often shipped to Windows too.
  const Text after = ProfileSetString(before, section, key, value, "\r\n");
  Replacement replacement(target);
  replacement.Commit(after, exists ? &info : nullptr);
}

}  // namespace morvane::admin
