#include "core/line_writer.h"

#include <algorithm>

namespace morvane {

LineWriter::LineWriter(OutputFile& file, std::size_t buffer_size, std::size_t max_buffer_size)
    : file_(file),
      buffer_(new char[buffer_size]),
      size_(buffer_size),
      max_size_(std::max(buffer_size, max_buffer_size)) {}

void LineWriter::WriteLine(std::string_view text) {
  Append(text);
  EndLine();
}

void LineWriter::AppendPastBuffer(std::string_view bytes) {
  Flush();
  // The buffer grows only when more bytes come: a larger one after the last
  // write would be allocated for nothing.
  if (size_ < max_size_) {
    size_ = std::min(2 * size_, max_size_);
    buffer_.reset(new char[size_]);
  }
  // Long pieces go straight to the file rather than through the buffer.
  if (bytes.size() >= size_) {
    file_.Write(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void LineWriter::Flush() {
  if (used_ == 0) return;
  // Mark the buffer empty first, so a failed write is not repeated.
  std::size_t size = used_;
  used_ = 0;
  file_.Write(buffer_.get(), size);
}

}  // namespace morvane
