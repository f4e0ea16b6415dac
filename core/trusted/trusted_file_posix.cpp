/*
 * Opens and reads files for programs that must not act on what an untrusted account could have
 * changed. OpenTrustedFile walks the path one name at a time, opening each in the folder judged
 * just before, and OpenJudged passes every opened object to JudgeObject, which returns the fault
 * found or nothing. Judgement rests on open descriptors, not on paths, so renaming something
 * afterwards doesn't change which object was judged. Faults met on this walk end in an exception;
 * callers of JudgeObject get them as values, which DescribeUntrusted can join into one message.
 */
#include "core/trusted/trusted_file_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "core/trusted/accounts_posix.h"
#include "core/trusted/acl_posix.h"
#include "core/trusted/exception.h"
#include "core/trusted/shown.h"

namespace morvane {

namespace {

bool TrustedOwner(uid_t uid, Trust trust) { return uid == 0 || (!trust.root_only && uid == geteuid()); }

// A folder that all may add to, but where each may change only their own
// names (/tmp).
bool IsStickyShared(const struct stat& info) {
  return S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
}

// The ACL entries that let others write, where the mode's group bits (the
// ACL's mask) let them.
Text AclWriters(int fd, const struct stat& info, const Text& path) {
  if (S_ISLNK(info.st_mode) || !(info.st_mode & S_IWGRP)) return Text();
  Text writers;
  for (const NamedAclEntry& entry : NamedAclEntries(fd, false, path)) {
    // 2 is the write bit of an rwx triple: 6 (rw-) counts, 5 (r-x) doesn't.
    if (entry.permissions & 2) writers += (writers.empty() ? "" : ", ") + DescribeAclEntry(entry);
  }
  return writers;
}

[[noreturn]] void Refuse(const Text& path, const Text& why, const Text& fix) {
  throw Exception(path + " is refused: " + why + "; " + fix + ".");
}

// What to do about `path`, refused on the way to a file named in a setting
// (`named_in`), or at a fixed place.
Text Fix(const Text& fix, const Text& named_in) {
  if (named_in.empty()) return fix;
  return "put the file in a folder that only root may write (such as /etc/morvane/) and name it in " + named_in;
}

// `name` opened in `folder` (or the absolute path when folder is AT_FDCWD)
// without following a link, as a folder or a regular file, and judged.
FileDescriptor OpenJudged(int folder, const Text& name, const Text& path, bool is_folder, Trust trust,
                          const Text& named_in) {
  const Text shown = Shown(path);
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so that the test for a
  // regular file below is reached. O_NOCTTY keeps a terminal from becoming the controlling one.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | (is_folder ? O_DIRECTORY : 0);
  FileDescriptor fd(openat(folder, name.c_str(), flags));
  if (fd.get() < 0) {
    // Saved at once, because building the messages below may change errno.
    const int error = errno;
    // With O_DIRECTORY a link may be reported as ENOTDIR instead of ELOOP, the same as a plain
    // file, hence a message that covers both.
    if (error == ELOOP || (is_folder && error == ENOTDIR)) {
      Refuse(shown, Text("it is a symbolic link or not a ") + (is_folder ? "folder" : "file"),
             Fix("no link is followed: keep the " + Text(is_folder ? "folder" : "file") + " itself at " + shown,
                 named_in));
    }
    throw Exception(shown + " can't be opened: " + strerror(error) + ".");
  }
  struct stat info {};
  // Asks the descriptor, not the name, so the object judged is the very one returned.
  if (fstat(fd.get(), &info) != 0) throw Exception(shown + " can't be read: " + strerror(errno) + ".");
  if (!is_folder && !S_ISREG(info.st_mode)) {
    Refuse(shown, "it is not a regular file (" + KindOfFile(info.st_mode) + ")",
           Fix("keep a regular file at " + shown, named_in));
  }
  if (const std::optional<Untrusted> untrusted = JudgeObject(fd.get(), info, path, trust)) {
    Refuse(shown, untrusted->why, Fix(untrusted->fix, named_in));
  }
  return fd;
}

}  // namespace

Text Untrusted::Message() const { return path + ": " + why + "; " + fix; }

Text DescribeUntrusted(const std::vector<Untrusted>& untrusted) {
  Text described;
  for (const Untrusted& one : untrusted) described += (described.empty() ? "" : "; and ") + one.Message();
  return described;
}

// The order of the tests matters. The owner comes first, because an owner can change the mode
// whatever it is now. Sticky folders come before the S_IWOTH test, which would refuse every one of
// them. The ACL comes before the group, because with an ACL the group bits are its mask, and
// S_IWGRP may stem from a named entry and not from the owning group.
std::optional<Untrusted> JudgeObject(int fd, const struct stat& info, const Text& path, Trust trust,
                                     bool holds_file) {
  const Text shown = Shown(path);
  // The parenthesis stays open here; each return below closes it, some after adding a further
  // command.
  const Text make_root = "make it root's and writable by root alone (as root: chown root: " + shown;
  if (!TrustedOwner(info.st_uid, trust)) {
    return Untrusted{shown, "it belongs to " + AccountShown(info.st_uid) + ", who may change it", make_root + ")"};
  }
  // A link's own mode bits restrict nothing, so its owner is all there is to judge.
  if (S_ISLNK(info.st_mode)) return std::nullopt;
  if (IsStickyShared(info)) {
    // On the way to a file such a folder will do: others can't rename or remove an entry that
    // isn't theirs, and the next name is judged itself.
    if (!holds_file) return std::nullopt;
    return Untrusted{shown, "all accounts may add files to it, and so take first the names made or looked for there",
                     make_root + "; chmod go-w " + shown + ")"};
  }
  if (info.st_mode & S_IWOTH)
    return Untrusted{shown, "all accounts may write to it", make_root + "; chmod go-w " + shown + ")"};
  if (const Text writers = AclWriters(fd, info, path); !writers.empty()) {
    return Untrusted{shown, "its ACL lets others write to it (" + writers + ")",
                     make_root + "; setfacl -b " + shown + ")"};
  }
  if (info.st_mode & S_IWGRP) {
    Text group = Shown(GroupName(info.st_gid));
    if (group.empty()) group = std::to_string(info.st_gid);
    return Untrusted{shown, "its group " + group + " may write to it", make_root + "; chmod go-w " + shown + ")"};
  }
  return std::nullopt;
}

Text KindOfFile(unsigned mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// `top` stands in for "/": the names in `path` are looked up beneath it, while messages show them
// without it.
FileDescriptor OpenTrustedFile(const Text& path, Trust trust, const Text& named_in, const Text& top) {
  if (path.empty() || path.front() != '/' || path.back() == '/') {
    throw Exception("'" + Shown(path) + "' is refused: it must be an absolute path to a file.");
  }
  FileDescriptor folder = OpenJudged(AT_FDCWD, top, top, true, trust, named_in);
  Text folder_path = "/";
  std::size_t start = 1;
  for (;;) {
    // For "/etc/morvane/x" the rounds give "etc" (shown "/etc"), "morvane" (shown "/etc/morvane"),
    // then "x" with `end` at npos, which marks the file itself.
    const std::size_t end = path.find('/', start);
    const Text name = path.substr(start, end == Text::npos ? Text::npos : end - start);
    const Text shown = path.substr(0, end);
    // An empty name comes from "//"; ".." would step out of the folder just judged.
    if (name.empty() || name == "." || name == "..") {
      throw Exception("'" + Shown(path) + "' is refused: it must be a plain absolute path.");
    }
    if (end == Text::npos) {
      FileDescriptor file = OpenJudged(folder.get(), name, shown, false, trust, named_in);
      struct stat info {};
      if (fstat(folder.get(), &info) != 0) throw Exception(Shown(folder_path) + " can't be read: " + strerror(errno));
      // The folder was judged on the way in; now it is judged as the one that holds the file,
      // where a sticky shared folder such as /tmp is refused.
      if (const std::optional<Untrusted> untrusted = JudgeObject(folder.get(), info, folder_path, trust, true)) {
        Refuse(untrusted->path, untrusted->why, Fix(untrusted->fix, named_in));
      }
      return file;
    }
    // The right side runs first, so the parent's descriptor is still open for openat when the new
    // one replaces it.
    folder = OpenJudged(folder.get(), name, shown, true, trust, named_in);
    folder_path = shown;
    start = end + 1;
  }
}

Text ReadTrustedFile(const Text& path, Trust trust, std::size_t max_size, const Text& top) {
  // With no setting to name, a refusal gives the fix for the object itself.
  const FileDescriptor fd = OpenTrustedFile(path, trust, "", top);
  Text text;
  const int error = ReadToEnd(fd.get(), max_size, text);
  // The error is ReadToEnd's return value, not errno; EFBIG is split off to state the limit.
  if (error == EFBIG) {
    throw Exception(Shown(path) + " is refused: it is larger than " + std::to_string(max_size) + " bytes.");
  }
  if (error != 0) throw Exception(Shown(path) + " can't be read: " + strerror(error) + ".");
  return text;
}

}  // namespace morvane
