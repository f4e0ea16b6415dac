#pragma once

// The one judge of "may root trust this file?": who besides the accounts
// trusted with a file or folder may change it. The connect helper refuses
// what it finds, check reports it, set-password and protect refuse it, all
// by these rules.

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "core/trusted/io_posix.h"
#include "core/trusted/text.h"

namespace morvane {

// A file or folder that someone besides the trusted accounts may change.
struct Untrusted {
  Text path;
  Text why;  // e.g. "it belongs to mallory (user id 1001), who may change it"
  Text fix;  // the commands that make it root's alone

  // "PATH: WHY; FIX".
  Text Message() const;
};

// The messages of `untrusted`, joined.
Text DescribeUntrusted(const std::vector<Untrusted>& untrusted);

// Whom a judgement trusts: root, and unless `root_only` the account running
// the program too (an administrator's deployment in their own folder).
struct Trust {
  bool root_only = false;
};

// Why the object `info` describes, found at `path`, is not only the trusted
// accounts' to change, or none: another owner; write for all, its group or
// an ACL's entry (`fd`, any descriptor of it, O_PATH too, is for the ACL).
// A sticky folder all may write to (/tmp) lets each change only their own
// names: on the way to a file it passes, the entry taken from it judged
// instead; as the folder that holds the file (`holds_file`) it fails, as
// the names made or looked for beside the file (a lock, a template not
// written yet) are anyone's to take first.
std::optional<Untrusted> JudgeObject(int fd, const struct stat& info, const Text& path, Trust trust,
                                     bool holds_file = false);

// "a FIFO", "a character device", ... for a file that is none of a regular
// file, a folder or a link.
Text KindOfFile(unsigned mode);

// The regular file at the absolute `path`, opened for reading one component
// at a time from "/" without following a link, each folder and the file
// judged by JudgeObject on its descriptor. Throws Exception naming the first
// component that fails, why, and the fix: for a file the administrator
// names in a setting, `named_in` (e.g. "the cafile= of the site 'x' in
// /etc/morvane/sites"), to name one in root's folders there. `top` stands
// for "/" (tests walk a folder of their own).
FileDescriptor OpenTrustedFile(const Text& path, Trust trust, const Text& named_in = "", const Text& top = "/");

// The whole of the file OpenTrustedFile opens, at most `max_size` bytes;
// throws Exception as it does, or naming a file too large or unreadable.
Text ReadTrustedFile(const Text& path, Trust trust, std::size_t max_size, const Text& top = "/");

}  // namespace morvane
