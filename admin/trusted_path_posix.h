#pragma once

// Following a path as the admin tool may when root runs it: one component at
// a time from "/", never through what another account controls, with every
// such component named, each judged by the one judge of trust
// (core/trusted/trusted_file_posix.h). Unlike the connect helper's walk, a
// link is followed while every component so far is trusted: the installed
// launcher's settings file is a link into /etc/morvane.

#include <sys/stat.h>

#include <vector>

#include "core/trusted/io_posix.h"
#include "core/trusted/text.h"
#include "core/trusted/trusted_file_posix.h"

namespace morvane::admin {

// What a path leads to.
struct WalkedPath {
  Text path;              // the file, with the links followed
  FileDescriptor folder;  // the folder holding it (O_PATH)
  Text name;              // its name in `folder`
  FileDescriptor file;    // the file, open for reading; none when missing
  struct stat info {};    // `file`'s, when there is one
  // Every component another account controls, in the order met; the folder
  // that holds the file, sticky or not, counts as JudgeObject's `holds_file`.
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

}  // namespace morvane::admin
