#include "admin/settings_lock_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "core/exceptions.h"
#include "core/files_posix.h"
#include "core/trusted/accounts_posix.h"
#include "core/trusted/shown.h"

namespace morvane::admin {

namespace {

// "process 1234 (morvane-admin) of root", as far as /proc tells.
Text DescribeProcess(pid_t pid) {
  if (pid <= 0) return "a process this system can't name";
  Text described = "process " + std::to_string(pid);
  const Text proc = "/proc/" + std::to_string(pid);
  // Its name is the holder's to choose, escape sequences and all.
  if (std::optional<Text> name = ReadWholeFile(proc + "/comm")) {
    while (!name->empty() && name->back() == '\n') name->pop_back();
    described += " (" + Shown(*name) + ")";
  }
  struct stat info;
  if (stat(proc.c_str(), &info) == 0) described += " of " + AccountShown(info.st_uid);
  return described;
}

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

SettingsLock::SettingsLock(int folder, const Text& name, const Text& path)
    : folder_(fcntl(folder, F_DUPFD_CLOEXEC, 0)), name_(name + ".lock") {
  const Text lock_path = path + ".lock";
  if (folder_.get() < 0) throw Exception("can't lock " + lock_path + ": " + strerror(errno));
  const struct timespec pause = {0, 100 * 1000 * 1000};
  for (int tries = 0; tries < kLockWaitSeconds * 10;) {
    fd_ = FileDescriptor(
        openat(folder_.get(), name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat info;
    if (fd_.get() < 0 || fstat(fd_.get(), &info) != 0) {
      throw Exception("can't open the lock " + lock_path + ": " + strerror(errno) + "; nothing was changed");
    }
    if (!S_ISREG(info.st_mode)) throw Exception("can't use the lock " + lock_path + ": it is no regular file");
    struct flock lock = WholeFile(F_WRLCK);
    if (fcntl(fd_.get(), F_SETLK, &lock) == 0) {
      // The holder before removes the file when done: a lock on the file
      // it removed is no lock, so take the one there now.
      struct stat now;
      if (fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(now, info)) {
        return;
      }
      continue;
    }
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
      throw Exception("can't lock " + lock_path + ": " + strerror(errno) + "; nothing was changed");
    }
    nanosleep(&pause, nullptr);
    ++tries;
  }
  struct flock holder = WholeFile(F_WRLCK);
  const pid_t pid = fcntl(fd_.get(), F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK ? holder.l_pid : 0;
  fd_.Close();
  throw Exception("another change of " + path + " is under way: " + DescribeProcess(pid) + " has held its lock " +
                  lock_path + " for more than " + std::to_string(kLockWaitSeconds) +
                  " s; nothing was changed. Try again when it is done, or end that process");
}

SettingsLock::~SettingsLock() {
  // Removed while still held, so that no one waits on a file no longer there
  // (they see it gone, and make a new one).
  if (fd_.get() >= 0) unlinkat(folder_.get(), name_.c_str(), 0);
}

}  // namespace morvane::admin
