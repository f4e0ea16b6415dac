// Writing a settings file on POSIX: our own writer, and the launcher's
// atomic replace, in the folder found without following what another
// account controls.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/replacement_file_posix.h"
#include "core/trusted/io_posix.h"
#include "admin/profile_writer.h"
#include "admin/settings_file.h"
#include "admin/settings_lock_posix.h"
#include "admin/settings_store.h"
#include "admin/trusted_path_posix.h"

namespace morvane::admin {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what, const Text& path, int error) {
  throw Exception(Text("can't ") + what + " " + path + ": " + strerror(error));
}

// The whole of the file open at `fd`, at most kMaxSettingsBytes bytes.
Text ReadLimited(int fd, const Text& path) {
  Text bytes;
  const int error = ReadToEnd(fd, kMaxSettingsBytes, bytes);
  if (error == EFBIG) throw Exception("can't use " + path + ": " + TooLargeFile(bytes.size()));
  if (error != 0) Fail("read", path, error);
  return bytes;
}

// The file's bytes, judged on the descriptor they come from.
std::optional<Text> ReadJudged(const WalkedPath& walked) {
  if (walked.file.get() < 0) return std::nullopt;
  if (static_cast<std::uint64_t>(walked.info.st_size) > kMaxSettingsBytes) {
    throw Exception("can't use " + walked.path + ": " + TooLargeFile(static_cast<std::uint64_t>(walked.info.st_size)));
  }
  return ReadLimited(walked.file.get(), walked.path);
}

class PosixSettingsStore : public SettingsStore {
 public:
  PosixSettingsStore(const Text& path, const StoreOptions& options)
      : walked_(WalkPath(path, Trust{})), options_(options) {
    Judge(walked_, options);
    bytes_ = ReadJudged(walked_);
  }

  const Text& target() const override { return walked_.path; }
  const std::optional<Text>& bytes() const override { return bytes_; }

  void Store(const Text& section, const Text& key, const Text& value,
             const std::function<void(const std::optional<Text>&)>& accept) override {
    const int folder = walked_.folder.get();
    const Text& target = walked_.path;
    SettingsLock lock(folder, walked_.name, target);
    // What is there now, in the folder opened before: another run may have
    // replaced the file meanwhile, as is its right.
    WalkedPath now = Reopen();
    Judge(now, options_);
    const std::optional<Text> before = ReadJudged(now);
    if (accept) accept(before);
    // New files get CR LF: the same deployment is often shipped to Windows
    // too.
    const Text after = ProfileSetString(before.value_or(Text()), section, key, value, "\r\n");
    // The launcher runs as every user, so a new settings file must be
    // readable by all; an existing one keeps what the administrator chose,
    // owner and group too (a protected file is root's and the settings
    // helper's group's, mode 0640), or is not written.
    ReplacementAccess access;
    access.mode = before ? now.info.st_mode & 07777 : 0644;
    if (before) {
      access.owner = now.info.st_uid;
      access.group = now.info.st_gid;
    }
    // A run killed while writing left a copy of the file as it was then,
    // with the permissions it had then.
    RemoveAbandonedReplacementsAt(folder, walked_.name, access.owner.value_or(geteuid()));
    try {
      std::unique_ptr<OutputFile> file = CreateReplacementFileAt(folder, walked_.name, target, access);
      file->Write(after.data(), after.size());
      // Where others may change the folder (the administrator allowed it),
      // the name must still be the file read, or still be missing.
      struct stat current;
      const bool exists = fstatat(folder, walked_.name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0;
      if (exists != before.has_value() || (exists && !SameInode(current, now.info))) {
        throw Exception("can't write " + target + ": it was replaced while it was written; nothing was changed");
      }
      file->Commit();
    } catch (const EInOutError& error) {
      Fail("write", target, error.Code());
    }
  }

 private:
  // The file under its name in the folder opened first.
  WalkedPath Reopen() const {
    WalkedPath now;
    now.path = walked_.path;
    now.name = walked_.name;
    now.untrusted = walked_.untrusted;
    FileDescriptor fd(openat(walked_.folder.get(), walked_.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return now;
      Fail("open", walked_.path, errno);
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) Fail("open", walked_.path, errno);
    if (S_ISLNK(info.st_mode)) {
      throw Exception("can't write " + walked_.path + ": it was replaced by a link meanwhile; nothing was changed");
    }
    if (!S_ISREG(info.st_mode)) {
      throw Exception("can't use " + walked_.path + ": not a regular file (" + KindOfFile(info.st_mode) + ")");
    }
    if (std::optional<Untrusted> untrusted = JudgeObject(fd.get(), info, walked_.path, Trust{})) {
      // Only what the file itself adds; the folders were judged at the start.
      if (now.untrusted.empty() || now.untrusted.back().path != walked_.path) now.untrusted.push_back(*untrusted);
    }
    now.file = FileDescriptor(
        openat(walked_.folder.get(), walked_.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (now.file.get() < 0 || fstat(now.file.get(), &now.info) != 0) Fail("read", walked_.path, errno);
    if (!SameInode(now.info, info)) {
      throw Exception("can't write " + walked_.path + ": it was replaced while it was opened; nothing was changed");
    }
    return now;
  }

  // Refuses what other accounts control, unless allowed; and even then a
  // missing or empty file there, whose every byte they would have chosen
  // the place of.
  static void Judge(const WalkedPath& walked, const StoreOptions& options) {
    if (walked.untrusted.empty()) return;
    if (!options.allow_others) {
      throw Exception("refused to write " + walked.path +
                      ", which other accounts control: " + DescribeUntrusted(walked.untrusted) +
                      ". Nothing was changed; give --allow-others to write it all the same");
    }
    if (walked.file.get() < 0 || walked.info.st_size == 0) {
      throw Exception("refused to make " + walked.path + " anew where other accounts control it: " +
                      DescribeUntrusted(walked.untrusted) + ". Nothing was changed, --allow-others notwithstanding");
    }
  }

  WalkedPath walked_;
  StoreOptions options_;
  std::optional<Text> bytes_;
};

}  // namespace

Text FullSettingsPath(const Text& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (error) Fail("find the current folder for", path, error.value());
  return (current / path).string();
}

std::unique_ptr<SettingsStore> OpenSettingsStore(const Text& path, const StoreOptions& options) {
  return std::make_unique<PosixSettingsStore>(path, options);
}

void StoreProfileString(const Text& path, const Text& section, const Text& key, const Text& value) {
  OpenSettingsStore(FullSettingsPath(path))->Store(section, key, value, nullptr);
}

}  // namespace morvane::admin
