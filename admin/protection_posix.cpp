// The protected mode on Linux: the settings file root:<group> 0640, read for
// each user by the setgid settings helper.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "core/exceptions.h"
#include "core/files_posix.h"
#include "core/replacement_file_posix.h"
#include "core/trusted/accounts_posix.h"
#include "core/trusted/acl_posix.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/paths.h"
#include "core/trusted/protected_mode.h"
#include "admin/protection.h"
#include "admin/settings_lock_posix.h"
#include "admin/system_group.h"
#include "admin/trusted_path_posix.h"

namespace morvane::admin {

namespace {

constexpr mode_t kProtectedMode = 0640;

[[noreturn]] void Fail(const Text& message) { throw Exception(message); }

std::optional<gid_t> ProtectedGroup() {
  std::optional<GroupEntry> group = FindGroup(kProtectedGroup);
  if (!group) return std::nullopt;
  return static_cast<gid_t>(group->gid);
}

Text JoinNames(const std::vector<Text>& names) {
  Text joined;
  for (const Text& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// Why the group named as the helper's can't be the helper's (see
// WhyNoHelperGroup); empty when it can or there is no such group.
Text HelperGroupObjection() {
  const std::optional<GroupEntry> group = FindGroup(kProtectedGroup);
  if (!group) return Text();
  const Text login_defs = ReadWholeFile("/etc/login.defs").value_or(Text());
  GroupFacts facts{group->gid, group->members, {}, login_defs};
  std::vector<AccountEntry> accounts;
  try {
    accounts = AllAccounts();
  } catch (const Exception& error) {
    // Cut short, the walk would pass a group that is some account's.
    throw Exception(Text("can't tell whether the group ") + kProtectedGroup + " is an account's primary group: " +
                    error.Message());
  }
  for (const AccountEntry& account : accounts) {
    if (account.gid == group->gid) facts.primary_of.push_back(account.name);
  }
  return WhyNoHelperGroup(facts);
}

// Why the helper's group lets accounts read every password, or "" when it
// is a system group of the helper's own.
Text GroupProblem() {
  const Text why = HelperGroupObjection();
  if (why.empty()) return Text();
  return Text("the settings helper is setgid to the group ") + kProtectedGroup + ", which " + why +
         ": every account in it would read every user's password. Rename that group (groupmod -n NEWNAME " +
         kProtectedGroup + ") and reinstall the package, which then makes a system group " + kProtectedGroup +
         " of its own";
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

// Whether the file `info` describes (found through links, as the launcher
// finds it) is the helper's file; the helper follows no link at its name.
bool IsProtectedFile(const struct stat& info) {
  struct stat own;
  return lstat(kProtectedSettings, &own) == 0 && S_ISREG(own.st_mode) && SameInode(info, own);
}

// Where the links at `path` end.
Text FileTarget(const Text& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target.string();
}

Text Describe(const std::vector<NamedAclEntry>& entries) {
  std::vector<Text> described;
  for (const NamedAclEntry& entry : entries) described.push_back(DescribeAclEntry(entry));
  return JoinNames(described);
}

// The ACL entries that let accounts the mode doesn't name at the protected
// file: its own, and those its folder hands to a file made there anew (an
// editor's save, a copy).
void AclFindings(const Text& path, std::vector<Finding>& findings) {
  const Text file = kProtectedSettings;
  FileDescriptor fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() >= 0) {
    if (std::vector<NamedAclEntry> entries = NamedAclEntries(fd.get(), false, file); !entries.empty()) {
      findings.push_back({path, 1,
                          "the ACL of " + file + " lets more than its mode shows in (" + Describe(entries) +
                              "), and with it to every user's password; run 'morvane-admin protect " + path +
                              "', which removes the ACL"});
    }
  }
  const Text folder = ExtractFilePath(file, "/");
  FileDescriptor folder_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() < 0) return;
  std::vector<NamedAclEntry> readers;
  for (const NamedAclEntry& entry : NamedAclEntries(folder_fd.get(), true, folder)) {
    if (entry.permissions & 4) readers.push_back(entry);
  }
  if (!readers.empty()) {
    findings.push_back({path, 1,
                        "the folder " + folder + " has a default ACL that lets others read the files made in it (" +
                            Describe(readers) + "), such as a settings file an editor saves anew; remove it with " +
                            "'setfacl -k " + folder + "'"});
  }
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
  if (const Text problem = GroupProblem(); !problem.empty()) Fail(problem + "; nothing was changed");
  struct stat given;
  if (stat(path.c_str(), &given) != 0) Fail("can't find " + path + ": " + strerror(errno));
  if (!IsProtectedFile(given)) {
    Fail("only " + file + ", the settings file of the installed launcher, can be protected: the settings helper " +
         "reads no other");
  }
  // Whoever may change the file or a folder on its way may swap it, and with
  // it the answers; the rule is check's.
  const WalkedPath walked = WalkPath(file, Trust{.root_only = true});
  if (!walked.untrusted.empty()) {
    Fail("refused to protect " + file +
         ", which other accounts than root control: " + DescribeUntrusted(walked.untrusted) + "; nothing was changed");
  }
  // One change at a time: a set-password in flight would rename its copy,
  // with the mode it read, over the file protected here.
  SettingsLock lock(walked.folder.get(), walked.name, walked.path);
  FileDescriptor fd(
      openat(walked.folder.get(), walked.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info;
  if (fd.get() < 0 || fstat(fd.get(), &info) != 0) Fail("can't open " + file + ": " + strerror(errno));
  if (!S_ISREG(info.st_mode) || !IsProtectedFile(info)) {
    Fail(file + " changed while it was being protected; nothing was changed");
  }
  // No one may read at any moment who can read neither before nor after.
  // So, in this order: cut the mode to the owner's part of what it is and
  // will be (with an ACL, the group bits are its mask, which lets its
  // entries in); remove the ACL, whose owning group's entry the group bits
  // would then become; give the file to root and the group; and only then
  // open it to the group. Reversed, the old group reads between chmod and
  // chown.
  const mode_t owner_only = info.st_mode & kProtectedMode & S_IRWXU;
  if ((info.st_mode & 07777) != owner_only && fchmod(fd.get(), owner_only) != 0) {
    Fail("can't change the mode of " + file + ": " + strerror(errno));
  }
  if (int error = RemoveAccessAcl(fd.get())) Fail("can't remove the ACL of " + file + ": " + strerror(error));
  if (fchown(fd.get(), 0, *group) != 0) {
    const int error = errno;
    Fail("can't give " + file + " to root and the group " + kProtectedGroup + ": " + strerror(error) +
         (error == EPERM ? " (run as root)" : ""));
  }
  if (fchmod(fd.get(), kProtectedMode) != 0) Fail("can't change the mode of " + file + ": " + strerror(errno));
}

std::vector<Finding> ProtectionFindings(const Text& path) {
  std::vector<Finding> findings;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return findings;
  const Text target = FileTarget(path);
  for (const Text& leftover : AbandonedReplacements(target, info.st_uid)) {
    findings.push_back({leftover, 1,
                        "a copy of " + target + " that a killed 'morvane-admin set-password' left, with the " +
                            "passwords and permissions the file had then; delete it (the next set-password does)"});
  }
  std::optional<gid_t> group = ModeAvailable();
  if (!group || !IsProtectedFile(info)) return findings;
  const Text protect = "; run 'morvane-admin protect " + path + "'";
  if (const Text problem = GroupProblem(); !problem.empty()) findings.push_back({path, 1, problem});
  AclFindings(path, findings);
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

Text ExistingGroupProblem() {
  const Text why = HelperGroupObjection();
  if (why.empty()) return Text();
  return Text("the group ") + kProtectedGroup + " exists and " + why +
         "; every account in it would read every user's password through the settings helper. Rename that "
         "group (groupmod -n NEWNAME " +
         kProtectedGroup + "), then run 'dpkg --configure morvane', which makes a system group " + kProtectedGroup +
         " of its own";
}

const char kProtectedModeAnswerer[] = "helper";

const ProtectedSettingsSource kAdminSettingsSource = ProtectedSettingsSource::kAnswerer;

}  // namespace morvane::admin
