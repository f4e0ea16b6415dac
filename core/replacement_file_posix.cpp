#include "core/replacement_file_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "core/files_posix.h"
#include "core/trusted/acl_posix.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/paths.h"

namespace morvane {

namespace {

// The new file is `target` + kInfix + six characters of mkostemp: a name no
// one gives a file of their own, so that one left behind is surely ours.
constexpr std::string_view kInfix = ".morvane-";
constexpr std::size_t kRandomSize = 6;

bool IsReplacementName(std::string_view name, std::string_view target_name) {
  if (name.size() != target_name.size() + kInfix.size() + kRandomSize ||
      name.substr(0, target_name.size()) != target_name || name.substr(target_name.size(), kInfix.size()) != kInfix) {
    return false;
  }
  for (char c : name.substr(name.size() - kRandomSize)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Calls `found(folder_fd, name, file_fd)` for each abandoned replacement of
// `target`, the file open and locked so that no replacement starts on it.
template <typename Found>
void ForEachAbandonedAt(int folder, const Text& target_name, unsigned owner, Found found) {
  FileDescriptor folder_fd(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() < 0) return;
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(dup(folder_fd.get())));
  if (dir == nullptr) return;
  while (const struct dirent* entry = readdir(dir.get())) {
    if (!IsReplacementName(entry->d_name, target_name)) continue;
    FileDescriptor fd(
        openat(folder_fd.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != owner ||
        info.st_nlink != 1) {
      continue;
    }
    // A live replacement holds its lock until it is done; the kernel drops
    // a killed one's.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    found(folder_fd.get(), Text(entry->d_name), fd.get(), info);
  }
}

template <typename Found>
void ForEachAbandoned(const Text& target, unsigned owner, Found found) {
  const Text folder = ExtractFilePath(target, "/");
  FileDescriptor folder_fd(open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() >= 0) ForEachAbandonedAt(folder_fd.get(), ExtractFileName(target, "/"), owner, found);
}

// Removes the abandoned file `name` in `folder_fd` judged as `info`: only
// that file, not one put in its place since.
void RemoveJudged(int folder_fd, const Text& name, int, const struct stat& info) {
  struct stat now;
  if (fstatat(folder_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(now, info)) {
    unlinkat(folder_fd, name.c_str(), 0);
  }
}

// Six characters such as mkostemp gives, for a name no one else picks.
Text RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomSize];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) ThrowIoError(errno, "");
  Text suffix;
  for (unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

class PosixReplacementFile : public OutputFile {
 public:
  PosixReplacementFile(FileDescriptor folder, const Text& name, const Text& target, const ReplacementAccess& access)
      : folder_(std::move(folder)), name_(name), target_(target) {
    Create();
    // mkostemp's mode is owner-only, and the folder's default ACL can't
    // widen it until a chmod raises the ACL's mask: drop that ACL first.
    if (int error = RemoveAccessAcl(fd_.get())) ThrowIoError(error, target_);
    // Owner and group while the mode is still owner-only, then the mode:
    // chown may clear bits of it, and no one is let in before the file is
    // the caller's group's. A file that can't have them is not written:
    // the mode meant for one group could let another read what it holds.
    if (access.owner || access.group) {
      const uid_t owner = access.owner ? static_cast<uid_t>(*access.owner) : static_cast<uid_t>(-1);
      const gid_t group = access.group ? static_cast<gid_t>(*access.group) : static_cast<gid_t>(-1);
      if (fchown(fd_.get(), owner, group) != 0) ThrowIoError(errno, target_);
    }
    if (fchmod(fd_.get(), static_cast<mode_t>(access.mode)) != 0) ThrowIoError(errno, target_);
  }

  ~PosixReplacementFile() override {
    fd_.Close();
    if (created_ && !committed_) {
      if (InFolder()) {
        unlinkat(folder_.get(), temp_name_.c_str(), 0);
      } else {
        unlink(temp_name_.c_str());
      }
    }
  }

  // The new file, held locked for as long as this object lives, so that no
  // cleanup takes it for one left behind.
  void Create() {
    for (int attempt = 0;; ++attempt) {
      if (InFolder()) {
        temp_name_ = name_ + Text(kInfix) + RandomSuffix();
        fd_ = FileDescriptor(
            openat(folder_.get(), temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd_.get() < 0 && errno == EEXIST && attempt < 3) continue;
      } else {
        temp_name_ = target_ + Text(kInfix) + "XXXXXX";
        fd_ = FileDescriptor(mkostemp(temp_name_.data(), O_CLOEXEC));
      }
      if (fd_.get() < 0) ThrowIoError(errno, target_);
      created_ = true;
      struct stat info;
      if (flock(fd_.get(), LOCK_EX) != 0 || fstat(fd_.get(), &info) != 0) ThrowIoError(errno, target_);
      if (info.st_nlink > 0) return;
      // A cleanup took it in the moment before the lock: make another.
      created_ = false;
      if (attempt == 3) ThrowIoError(EAGAIN, target_);
    }
  }

  void Write(const char* data, std::size_t size) override {
    if (int error = WriteAll(fd_.get(), std::string_view(data, size))) ThrowIoError(error, target_);
  }

  void Commit() override {
    if (fsync(fd_.get()) != 0) ThrowIoError(errno, target_);
    if (int error = fd_.Close()) ThrowIoError(error, target_);
    // rename replaces a link planted at the target instead of following it,
    // within the folder opened first, whatever its path leads to now.
    const int renamed = InFolder() ? renameat(folder_.get(), temp_name_.c_str(), folder_.get(), name_.c_str())
                                   : rename(temp_name_.c_str(), target_.c_str());
    if (renamed != 0) ThrowIoError(errno, target_);
    committed_ = true;
    SyncFolder();
  }

 private:
  // Makes the rename itself durable; a failure here loses nothing written.
  void SyncFolder() {
    const Text folder = ExtractFilePath(target_, "/");
    FileDescriptor dir(InFolder() ? openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
  }

  // Made and renamed relative to a folder opened before, else by path.
  bool InFolder() const { return folder_.get() >= 0; }

  FileDescriptor folder_;  // none: by path
  Text name_;
  Text target_;
  Text temp_name_;  // in `folder_`, else the whole path
  FileDescriptor fd_;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<OutputFile> CreateReplacementFile(const Text& target, const ReplacementAccess& access) {
  return std::make_unique<PosixReplacementFile>(FileDescriptor(), ExtractFileName(target, "/"), target, access);
}

std::unique_ptr<OutputFile> CreateReplacementFileAt(int folder, const Text& name, const Text& target,
                                                    const ReplacementAccess& access) {
  FileDescriptor folder_fd(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (folder_fd.get() < 0) ThrowIoError(errno, target);
  return std::make_unique<PosixReplacementFile>(std::move(folder_fd), name, target, access);
}

std::vector<Text> AbandonedReplacements(const Text& target, unsigned owner) {
  std::vector<Text> paths;
  const Text folder = ExtractFilePath(target, "/");
  ForEachAbandoned(target, owner,
                   [&](int, const Text& name, int, const struct stat&) { paths.push_back(folder + name); });
  return paths;
}

void RemoveAbandonedReplacements(const Text& target, unsigned owner) { ForEachAbandoned(target, owner, RemoveJudged); }

void RemoveAbandonedReplacementsAt(int folder, const Text& name, unsigned owner) {
  ForEachAbandonedAt(folder, name, owner, RemoveJudged);
}

}  // namespace morvane
