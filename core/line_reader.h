#pragma once

#include <cstddef>
#include <memory>

#include "core/line_writer.h"
#include "core/system.h"
#include "core/trusted/text.h"

namespace morvane {

inline constexpr char kCtrlZ = '\x1a';

// Reads a template line by line, as the run time's text files do: a line ends
// at LF (a CR before it, or anywhere, is dropped), a last line without LF is
// read whole, and reading past the end is no error. Memory is bounded by the
// longest line.
class LineReader {
 public:
  explicit LineReader(InputFile& file, std::size_t buffer_size = 64 * 1024);

  // The next line without its terminator. The read that first meets the end
  // of the file returns what it collected (maybe nothing); every later read
  // returns the one byte Ctrl-Z. Throws EInOutError.
  void ReadLine(Text& line);

  // Writes the lines from here on to `writer`, as reading and writing them
  // one by one until no bytes are left or the next byte is Ctrl-Z would,
  // but without building each line. Throws EInOutError.
  void CopyLines(LineWriter& writer);

 private:
  // Refills an empty buffer; false at the end of the file.
  bool Fill();

  InputFile& file_;
  // Not zero-filled: only what a read puts there is ever looked at.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool file_ended_ = false;
  bool end_met_ = false;
};

}  // namespace morvane
