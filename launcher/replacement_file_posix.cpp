#include "launcher/replacement_file_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "launcher/background_flush_posix.h"
#include "launcher/io_posix.h"
#include "launcher/paths.h"

namespace morvane {

namespace {

class PosixReplacementFile : public OutputFile {
 public:
  PosixReplacementFile(const Text& target, const ReplacementAccess& access)
      : target_(target), temp_path_(target + ".XXXXXX") {
    fd_ = std::make_unique<FileDescriptor>(mkostemp(temp_path_.data(), O_CLOEXEC));
    if (fd_->get() < 0) ThrowIoError(errno, target_);
    created_ = true;
    // Owner and group before the mode, which chown may clear bits of. A
    // file that can't have them is not written: the mode meant for one
    // group could let another read what it holds.
    if (access.owner || access.group) {
      const uid_t owner = access.owner ? static_cast<uid_t>(*access.owner) : static_cast<uid_t>(-1);
      const gid_t group = access.group ? static_cast<gid_t>(*access.group) : static_cast<gid_t>(-1);
      if (fchown(fd_->get(), owner, group) != 0) ThrowIoError(errno, target_);
    }
    if (fchmod(fd_->get(), static_cast<mode_t>(access.mode)) != 0) ThrowIoError(errno, target_);
  }

  ~PosixReplacementFile() override {
    flush_.reset();
    fd_->Close();
    if (created_ && !committed_) unlink(temp_path_.c_str());
  }

  void Write(const char* data, std::size_t size) override {
    if (int error = WriteAll(fd_->get(), std::string_view(data, size))) ThrowIoError(error, target_);
    written_ += static_cast<off_t>(size);
    // Start writing to disk behind the writes, so that Commit's flush waits
    // for the last stretch only instead of the whole file.
    if (written_ - queued_ >= kWriteBehind) {
      sync_file_range(fd_->get(), queued_, written_ - queued_, SYNC_FILE_RANGE_WRITE);
      queued_ = written_;
    }
    if (flush_ != nullptr) {
      flush_->Written(written_);
    } else if (written_ >= kFlushBehind && !flush_tried_) {
      flush_tried_ = true;
      try {
        flush_ = std::make_unique<BackgroundFlush>(fd_->get());
      } catch (const std::system_error&) {
        // No thread to spare: Commit flushes it all.
      }
    }
  }

  void Commit() override {
    // The final flush need not wait for one under way: both end when the
    // disk has it all.
    if (flush_ != nullptr) flush_->Finish();
    const int sync_error = fsync(fd_->get()) == 0 ? 0 : errno;
    const int behind_error = flush_ != nullptr ? flush_->Stop() : 0;
    if (behind_error != 0) ThrowIoError(behind_error, target_);
    if (sync_error != 0) ThrowIoError(sync_error, target_);
    if (int error = fd_->Close()) ThrowIoError(error, target_);
    // rename replaces a link planted at the target instead of following it.
    if (rename(temp_path_.c_str(), target_.c_str()) != 0) ThrowIoError(errno, target_);
    committed_ = true;
    SyncFolder();
  }

 private:
  // Makes the rename itself durable; a failure here loses nothing written.
  void SyncFolder() {
    Text folder = ExtractFilePath(target_, "/");
    FileDescriptor dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
  }

  static constexpr off_t kWriteBehind = 8 << 20;
  // A file that grows this large is also flushed while it is written.
  static constexpr off_t kFlushBehind = 8 << 20;

  Text target_;
  Text temp_path_;
  std::unique_ptr<FileDescriptor> fd_;
  off_t written_ = 0;
  off_t queued_ = 0;
  std::unique_ptr<BackgroundFlush> flush_;
  bool flush_tried_ = false;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace

std::unique_ptr<OutputFile> CreateReplacementFile(const Text& target, const ReplacementAccess& access) {
  return std::make_unique<PosixReplacementFile>(target, access);
}

}  // namespace morvane
