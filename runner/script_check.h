#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

// Why a file is not run. what() is one sentence for the user.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open descriptor, closed when destroyed.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&&) = delete;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `path` for reading when it is the logon script the launcher wrote for
// the user running this: "logon.cmd" in the folder the launcher's own rule
// gives, no link, a regular file, the user's own, readable and writable by
// the user alone. Every check is made on the descriptor that is returned, so
// the file can't be swapped between check and read. Throws Refusal.
OwnedFd OpenOwnLogonScript(const std::string& path);

}  // namespace morvane
