// The protected mode on Linux: the settings file root:<group> 0640, read for
// each user by the setgid settings helper.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "launcher/exceptions.h"
#include "launcher/io_posix.h"
#include "launcher/paths.h"
#include "launcher/protected_mode.h"
#include "tools/protection.h"

namespace morvane::admin {

namespace {

constexpr mode_t kProtectedMode = 0640;

[[noreturn]] void Fail(const Text& message) { throw Exception(message); }

std::optional<gid_t> ProtectedGroup() {
  std::vector<char> buffer(4096);
  struct group entry;
  struct group* found = nullptr;
  if (getgrnam_r(kProtectedGroup, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return found->gr_gid;
}

// Whether the helper is installed as the package installs it: root's,
// setgid to the group, changeable by root alone.
bool HelperInstalled(gid_t group) {
  struct stat info;
  return stat(kSettingsHelper, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 && info.st_gid == group &&
         (info.st_mode & S_ISGID) && (info.st_mode & S_IXOTH) && !(info.st_mode & (S_IWGRP | S_IWOTH));
}

// The group, when the protected mode is available on this machine.
std::optional<gid_t> ModeAvailable() {
  std::optional<gid_t> group = ProtectedGroup();
  if (group && HelperInstalled(*group)) return group;
  return std::nullopt;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file `info` describes (found through links, as the launcher
// finds it) is the helper's file; the helper follows no link at its name.
bool IsProtectedFile(const struct stat& info) {
  struct stat own;
  return lstat(kProtectedSettings, &own) == 0 && S_ISREG(own.st_mode) && SameFile(info, own);
}

}  // namespace

void ProtectSettings(const Text& path) {
  const Text file = kProtectedSettings;
  std::optional<gid_t> group = ProtectedGroup();
  if (!group) Fail(Text("there is no group ") + kProtectedGroup + ": install the package, which creates it");
  if (!HelperInstalled(*group)) {
    Fail(Text("the settings helper ") + kSettingsHelper + " is not installed setgid to the group " + kProtectedGroup +
         ", so users would lose their settings; reinstall the package");
  }
  struct stat given;
  if (stat(path.c_str(), &given) != 0) Fail("can't find " + path + ": " + strerror(errno));
  if (!IsProtectedFile(given)) {
    Fail("only " + file + ", the settings file of the installed launcher, can be protected: the settings helper " +
         "reads no other");
  }
  // Whoever may change the folder may swap the file, and with it the answers.
  const Text folder = ExtractFilePath(file, "/");
  struct stat folder_info;
  if (lstat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode) || folder_info.st_uid != 0 ||
      (folder_info.st_mode & (S_IWGRP | S_IWOTH))) {
    Fail("the folder " + folder + " must belong to root and be writable by root alone");
  }
  FileDescriptor fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info;
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) Fail("can't open " + file + ": " + strerror(errno));
  if (!SameFile(info, given)) Fail(file + " changed while it was being protected; nothing was changed");
  // Mode first, so that the file is never readable by the group while the
  // group is still some other one.
  if (fchmod(fd.get(), kProtectedMode) != 0) Fail("can't change the mode of " + file + ": " + strerror(errno));
  if (fchown(fd.get(), 0, *group) != 0) {
    const int error = errno;
    Fail("can't give " + file + " to root and the group " + kProtectedGroup + ": " + strerror(error) +
         (error == EPERM ? " (run as root)" : ""));
  }
}

std::vector<Finding> ProtectionFindings(const Text& path) {
  std::vector<Finding> findings;
  struct stat info;
  std::optional<gid_t> group = ModeAvailable();
  if (!group || stat(path.c_str(), &info) != 0 || !IsProtectedFile(info)) return findings;
  const Text protect = "; run 'morvane-admin protect " + path + "'";
  if (info.st_mode & S_IROTH) {
    findings.push_back({path, 1,
                        "every user can read this file, and with it every user's password, although the protected "
                        "mode is available" +
                            protect});
  } else if (info.st_gid != *group || !(info.st_mode & S_IRGRP)) {
    findings.push_back({path, 1,
                        Text("the users can't read this file, and the settings helper can't either (it reads as "
                             "the group ") +
                            kProtectedGroup + ")" + protect});
  }
  return findings;
}

}  // namespace morvane::admin
