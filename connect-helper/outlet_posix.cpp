/*
 * Bytes pass from Put to one detached thread through a queue guarded by a mutex. The thread takes
 * the whole queue at once and writes it with the mutex released, so a blocked write() never holds
 * up Put. The thread holds its own reference to the shared state, which therefore outlives the
 * Outlet.
 */
#include "connect-helper/outlet_posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace morvane::connect {

struct Outlet::Shared {
  explicit Shared(int descriptor) : fd(descriptor) {}
  const int fd;
  std::mutex mutex;
  std::condition_variable changed;
  std::string queued;     // not yet handed to write()
  bool writing = false;   // a write() is under way
  bool gone = false;
  bool closing = false;
};

void Outlet::WriteQueued(const std::shared_ptr<Shared>& shared) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  while (true) {
    shared->changed.wait(lock, [&] { return shared->closing || !shared->queued.empty(); });
    // Empty here means closing is set: what was queued before the destructor ran is still written
    // first.
    if (shared->queued.empty()) return;
    const std::string bytes = std::move(shared->queued);
    shared->queued.clear();
    // Set before the mutex is released, or Flush would take the emptied queue for finished output.
    shared->writing = true;
    lock.unlock();
    std::size_t done = 0;
    bool failed = false;
    while (done < bytes.size()) {
      const ssize_t n = write(shared->fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        // A caller's descriptor may be non-blocking: wait here as for any.
        pollfd writable = {shared->fd, POLLOUT, 0};
        poll(&writable, 1, -1);
      } else if (n < 0 && errno != EINTR) {
        failed = true;
        break;
      }
    }
    lock.lock();
    shared->writing = false;
    if (failed) {
      shared->gone = true;
      shared->queued.clear();
    }
    shared->changed.notify_all();
    if (failed) return;
  }
}

Outlet::Outlet(int fd) : shared_(std::make_shared<Shared>(fd)) {
  std::thread([shared = shared_] { WriteQueued(shared); }).detach();
}

Outlet::~Outlet() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->closing = true;
  shared_->changed.notify_all();
}

void Outlet::Put(std::string_view bytes) {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  // Bytes are dropped whole, never cut: with 65,000 queued, 1,000 more would pass 65,536, so none
  // are added. A batch being written no longer counts.
  if (shared_->gone || shared_->queued.size() + bytes.size() > kOutletBound) return;
  shared_->queued.append(bytes);
  shared_->changed.notify_all();
}

bool Outlet::Gone() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->gone;
}

bool Outlet::Flush(std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  // A failed write also ends the wait, hence the second look at gone.
  return shared_->changed.wait_for(lock, patience, [&] {
    return shared_->gone || (shared_->queued.empty() && !shared_->writing);
  }) && !shared_->gone;
}

}  // namespace morvane::connect
