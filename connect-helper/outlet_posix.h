#pragma once

// The helper's output to a descriptor the caller gave (its terminal, a pipe),
// written by a thread of its own: a caller that stops reading holds up that
// thread alone, never the helper, which keeps reading the VPN client's
// output so that the client never waits. While the caller does not read,
// what is more than kOutletBound bytes is dropped.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace morvane::connect {

inline constexpr std::size_t kOutletBound = 64 * 1024;

class Outlet {
 public:
  // Starts the thread that writes to `fd`, which stays open and the
  // caller's. The helper's signals must be blocked already: the thread keeps
  // the mask it starts with.
  explicit Outlet(int fd);
  // Leaves what was not written yet; a thread still waiting on the caller
  // ends with the helper.
  ~Outlet();
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  // Queues `bytes` for the caller, or drops them when the queue is full or
  // the caller's end is gone. Never waits for the caller.
  void Put(std::string_view bytes);

  // Whether a write failed (EPIPE: nobody reads the pipe any more; EIO: the
  // terminal is gone).
  bool Gone() const;

  // Waits until everything queued is written, the caller's end is gone or
  // `patience` is over; true when everything was written.
  bool Flush(std::chrono::milliseconds patience);

 private:
  struct Shared;
  static void WriteQueued(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace morvane::connect
