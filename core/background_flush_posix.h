#pragma once

// Flushing a large file to disk while it is still being written.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvane {

// Flushes what has been written to an open file to disk, step by step, on a
// thread of its own, so that the writer goes on while the disk works and the
// final flush waits for the last step only. A virtual disk acknowledges
// writes at once and does the real work when flushed, so starting the
// writing early (sync_file_range) is not enough: only a flush moves it.
class BackgroundFlush {
 public:
  // Starts flushing `fd`, which stays open until this is destroyed. Throws
  // std::system_error when there is no thread to spare.
  explicit BackgroundFlush(int fd);
  // Stops, waiting for a flush under way.
  ~BackgroundFlush();
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;

  // `total` bytes have been written so far.
  void Written(off_t total);
  // Starts no further flush; one under way goes on, beside the writer's
  // own final flush.
  void Finish();
  // Finishes, waits for a flush under way, and returns the error of the
  // first flush that failed, or 0. A failed flush must be reported by the
  // writer: the system reports a write-back error once per open file, so
  // the writer's own fsync may not see it.
  int Stop();

 private:
  void Run();

  // A flush is started once this much more has been written since the last.
  static constexpr off_t kStep = 8 << 20;

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  off_t written_ = 0;
  bool stopping_ = false;
  int error_ = 0;
  // Last, so that it starts once the rest is made.
  std::thread thread_;
};

}  // namespace morvane
