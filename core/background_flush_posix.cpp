/*
 * Runs fdatasync on a second thread each time the writer has reported at least 8 MiB more, until
 * told to stop; the mutex is free during the flush, so the writer can go on reporting.
 */
#include "core/background_flush_posix.h"

#include <errno.h>
#include <unistd.h>

namespace morvane {

BackgroundFlush::BackgroundFlush(int fd) : fd_(fd), thread_([this] { Run(); }) {}

BackgroundFlush::~BackgroundFlush() { Stop(); }

void BackgroundFlush::Written(off_t total) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ = total;
  }
  wake_.notify_one();
}

void BackgroundFlush::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
}

int BackgroundFlush::Stop() {
  Finish();
  if (thread_.joinable()) thread_.join();
  // Needs no lock: the join has ended the thread that sets it.
  return error_;
}

void BackgroundFlush::Run() {
  off_t flushed = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || written_ - flushed >= kStep; });
    if (stopping_) return;
    // Noted before unlocking: bytes reported during the flush may miss it, so they count towards
    // the next step.
    const off_t target = written_;
    lock.unlock();
    const int error = fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    if (error != 0 && error_ == 0) error_ = error;
    flushed = target;
  }
}

}  // namespace morvane
