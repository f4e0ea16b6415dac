#pragma once

// POSIX ACLs read and removed through the kernel's extended attributes, so
// that the programs need no ACL library.

#include <vector>

#include "core/trusted/text.h"

namespace morvane {

// An ACL entry that names one account or one group: what lets someone the
// mode doesn't show read or change a file.
struct NamedAclEntry {
  bool group = false;        // a group's entry, else an account's
  unsigned id = 0;           // the uid_t or gid_t
  unsigned permissions = 0;  // r 4, w 2, x 1
};

// The named entries of the access ACL of the file open at `fd` (O_PATH too) or, with
// `folder_default`, of the default ACL that the folder open at `fd` hands to
// the files made in it. None where the file system keeps no ACLs. Throws
// Exception, naming `path`, when the ACL can't be read.
std::vector<NamedAclEntry> NamedAclEntries(int fd, bool folder_default, const Text& path);

// Removes the access ACL of the file open at `fd`; its mode bits stay as
// they are. 0 when that is done or there was none, else the errno.
int RemoveAccessAcl(int fd);

// "user NAME r--" or "group NAME rw-", by id where the name is unknown.
Text DescribeAclEntry(const NamedAclEntry& entry);

}  // namespace morvane
