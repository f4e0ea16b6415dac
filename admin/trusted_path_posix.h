#pragma once

// Following a path as the admin tool may when root runs it: one component at
// a time from "/", never through what another account controls, with every
// such component named. The one rule that set-password, protect and check
// share.

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "core/io_posix.h"
#include "core/text.h"

namespace morvane::admin {

// Who may write the file or folder `path` besides the accounts trusted with
// it, as `check` reports it and set-password and protect refuse it.
struct Untrusted {
  Text path;
  Text why;  // e.g. "it belongs to mallory", "all accounts may write to it"
  Text fix;  // the commands that make it root's alone

  // "PATH: WHY; FIX".
  Text Message() const;
};

// The messages of `untrusted`, joined.
Text DescribeUntrusted(const std::vector<Untrusted>& untrusted);

// Whom a walk trusts: root, and unless `root_only` the account running the
// tool too (an administrator's deployment in their own folder).
struct Trust {
  bool root_only = false;
};

// Why the object `info` describes, found at `path`, is not only the trusted
// accounts' to change, or none. `fd` (any descriptor of it, O_PATH too) is
// for its ACL. In a folder that is sticky, others may add names but change
// only their own: such a folder is judged by its entries instead.
std::optional<Untrusted> JudgeObject(int fd, const struct stat& info, const Text& path, Trust trust);

// What a path leads to.
struct WalkedPath {
  Text path;              // the file, with the links followed
  FileDescriptor folder;  // the folder holding it (O_PATH)
  Text name;              // its name in `folder`
  FileDescriptor file;    // the file, open for reading; none when missing
  struct stat info {};    // `file`'s, when there is one
  // Every component another account controls, in the order met; a missing
  // file in a folder that others may add names to counts.
  std::vector<Untrusted> untrusted;
};

// Walks the absolute path `path` from "/": each folder opened relative to
// the one before without following a link, links followed only while every
// component so far is trusted (else refused, naming the link and the
// folder), the file opened without blocking (a FIFO) or following a link.
// Throws Exception, naming the component, when a folder is missing, a
// component is no folder, a link can't be followed, or the file is a folder
// or no regular file ("not a regular file (a FIFO)").
WalkedPath WalkPath(const Text& path, Trust trust);

// As WalkPath, to judge alone: every link is followed (the components that
// control it are in `untrusted` all the same), the file is not opened, and
// nothing throws: a walk that can't go on ends where it stopped.
WalkedPath JudgePath(const Text& path, Trust trust);

// "a FIFO", "a character device", ... for a file that is none of a regular
// file, a folder or a link.
Text KindOfFile(mode_t mode);

}  // namespace morvane::admin
