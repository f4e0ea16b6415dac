#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/system.h"

namespace morvane {

// Writes lines ending with CR LF through a buffer of its own.
class LineWriter {
 public:
  // The buffer starts at `buffer_size` bytes and doubles each time it fills,
  // up to `max_buffer_size` (by default it stays as it is).
  explicit LineWriter(OutputFile& file, std::size_t buffer_size = 64 * 1024, std::size_t max_buffer_size = 0);

  // Writes the text's bytes unchanged, then CR LF. Throws EInOutError.
  void WriteLine(std::string_view text);
  // Writes bytes of a line unchanged, without ending it. Throws EInOutError.
  void Append(std::string_view bytes) {
    // Inline, as the line copy calls it for every piece of every line.
    if (bytes.size() <= size_ - used_) {
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
    } else {
      AppendPastBuffer(bytes);
    }
  }
  // Ends the line with CR LF. Throws EInOutError.
  void EndLine() { Append("\r\n"); }
  // Hands everything buffered to the file. Throws EInOutError.
  void Flush();

 private:
  void AppendPastBuffer(std::string_view bytes);

  OutputFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t max_size_;
  std::size_t used_ = 0;
};

}  // namespace morvane
