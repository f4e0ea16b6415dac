#pragma once

// The small POSIX kit every program's *_posix code shares: an owned
// descriptor, reading to the end or a line with a limit, the same-file test.
// Includes no OS header, so it stays out of the core's way.

#include <cstddef>
#include <string_view>

#include "core/trusted/text.h"

struct stat;

namespace morvane {

// A file descriptor, closed when destroyed; moved, not copied, so that it
// is held by value wherever it goes.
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

// Reads `fd` to its end into `bytes` (replacing what it held), through
// interruptions: 0 on success; EFBIG when it holds more than `limit` bytes
// (`bytes` then holds limit + 1 of them, the rest is left unread); else the
// errno of the failed read. A secret read here leaves no copy behind: the
// buffer grows by copying into a larger one and wiping the one before, so
// the caller's WipeText of `bytes` wipes every copy.
int ReadToEnd(int fd, std::size_t limit, Text& bytes);

// Reads one line from `fd` into `line` (replacing what it held), without its
// "\n", a byte at a time so that nothing after the line end is taken from
// whoever shares the input. 0 when a line end or the end of input came after
// at least one byte, or a line end alone; ENODATA when the input ended before
// its first byte; EFBIG when more than `limit` bytes came without a line end
// (`line` then holds limit + 1 of them); else the errno of the failed read.
// `line` never moves while it grows, so a password leaves no copy in freed
// memory.
int ReadLine(int fd, std::size_t limit, Text& line);

// Whether `a` and `b` (from stat, lstat or fstat) describe one file: the
// same device and inode. What a program judges on a descriptor it compares
// with what a name leads to now by this.
bool SameInode(const struct stat& a, const struct stat& b);

}  // namespace morvane
