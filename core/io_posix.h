#pragma once

// What the POSIX implementations (the *_posix.cpp files) share: an owned
// descriptor and the mapping of errno onto the launcher's errors. Declares
// nothing from the OS, so it stays out of the core's way.

#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace morvane {

// A file descriptor, closed when destroyed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }

  int get() const { return fd_; }
  // Closes now and reports close's own error (0 when there is none).
  int Close();

 private:
  int fd_;
};

// Opens /dev/null on each of standard input, output and error that is
// closed, so that no file a privileged program opens next takes its number;
// false when that can't be done.
bool OpenStandardDescriptors();

// Writes all of `bytes` to `fd`, through interruptions and short writes;
// 0 on success, else the errno of the failure.
int WriteAll(int fd, std::string_view bytes);

// The whole of the regular file at `path`; nothing when it can't be opened
// or read, or is no regular file (a FIFO or a device could block or never
// end).
std::optional<Text> ReadWholeFile(const Text& path);

// Whether the two paths name one file (or folder), after following links.
bool SameFile(const Text& a, const Text& b);

// The account name of user id `uid` (a uid_t), or "" when the password
// database has none.
Text AccountName(unsigned long uid);

// The account of user id `uid` as messages name an owner: "alice (user id
// 1000)", or "(user id 1000)" when the password database has no name.
Text AccountShown(unsigned long uid);

// The user id of the account named exactly `name` (no folding, no
// trimming), or nullopt when the password database has none.
std::optional<unsigned long> AccountId(const Text& name);

// A group of the group database.
struct GroupEntry {
  Text name;
  unsigned long gid = 0;  // a gid_t
  std::vector<Text> members;
};

// The group named `name`, or none when the group database has none.
std::optional<GroupEntry> FindGroup(const Text& name);

// The name of group id `gid` (a gid_t), or "" when the group database has
// none.
Text GroupName(unsigned long gid);

// Throws the EInOutError for `error` (an errno value) met on `path`: the
// messages users know from Windows, by meaning.
[[noreturn]] void ThrowIoError(int error, const Text& path);

}  // namespace morvane
