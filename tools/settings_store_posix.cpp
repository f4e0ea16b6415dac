// Writing a settings file on POSIX: our own writer, and the launcher's
// atomic replace.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "launcher/io_posix.h"
#include "launcher/replacement_file_posix.h"
#include "tools/profile_writer.h"
#include "tools/settings_store.h"

namespace morvane::admin {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what, const Text& path, int error) {
  throw Exception(Text("can't ") + what + " " + path + ": " + strerror(error));
}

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
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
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
  // The launcher runs as every user, so a new settings file must be
  // readable by all; an existing one keeps what the administrator chose,
  // owner and group too (a protected file is root's and the settings
  // helper's group's, mode 0640), or is not written.
  ReplacementAccess access;
  access.mode = exists ? info.st_mode & 07777 : 0644;
  if (exists) {
    access.owner = info.st_uid;
    access.group = info.st_gid;
  }
  // A run killed while writing left a copy of the file as it was then,
  // with the permissions it had then.
  RemoveAbandonedReplacements(target, access.owner.value_or(geteuid()));
  try {
    std::unique_ptr<OutputFile> file = CreateReplacementFile(target, access);
    file->Write(after.data(), after.size());
    file->Commit();
  } catch (const EInOutError& error) {
    Fail("write", target, error.Code());
  }
}

}  // namespace morvane::admin
