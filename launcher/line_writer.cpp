#include "launcher/line_writer.h"

#include <cstring>

namespace morvane {

LineWriter::LineWriter(OutputFile& file, std::size_t buffer_size) : file_(file), buffer_(buffer_size) {}

void LineWriter::WriteLine(std::string_view text) {
  Append(text);
  EndLine();
}

void LineWriter::AppendPastBuffer(std::string_view bytes) {
  Flush();
  // Long pieces go straight to the file rather than through the buffer.
  if (bytes.size() >= buffer_.size()) {
    file_.Write(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void LineWriter::Flush() {
  if (used_ == 0) return;
  // Mark the buffer empty first, so a failed write is not repeated.
  std::size_t size = used_;
  used_ = 0;
  file_.Write(buffer_.data(), size);
}

}  // namespace morvane
