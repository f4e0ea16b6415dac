#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "launcher/system.h"

namespace morvane {

// Writes lines ending with CR LF through a buffer of its own.
class LineWriter {
 public:
  explicit LineWriter(OutputFile& file, std::size_t buffer_size = 64 * 1024);

  // Writes the text's bytes unchanged, then CR LF. Throws EInOutError.
  void WriteLine(std::string_view text);
  // Hands everything buffered to the file. Throws EInOutError.
  void Flush();

 private:
  void Put(std::string_view bytes);

  OutputFile& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace morvane
