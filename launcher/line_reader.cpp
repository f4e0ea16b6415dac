/*
 * Splits a file into lines, reading it one buffer at a time. ReadLine and AtEnd both take the
 * unread bytes from pos_ up to end_, and Fill reads more only when none are left.
 */
#include "launcher/line_reader.h"

#include <cstring>

namespace morvane {

LineReader::LineReader(InputFile& file, std::size_t buffer_size) : file_(file), buffer_(buffer_size) {}

bool LineReader::Fill() {
  if (pos_ < end_) return true;
  if (file_ended_) return false;
  pos_ = 0;
  end_ = file_.Read(buffer_.data(), buffer_.size());
  file_ended_ = end_ == 0;
  return !file_ended_;
}

void LineReader::ReadLine(Text& line) {
  line.clear();
  if (end_met_) {
    line.assign(1, kCtrlZ);
    return;
  }
  for (;;) {
    if (!Fill()) {
      // Text after the last LF is still returned as a line; each later call gives a single Ctrl-Z.
      end_met_ = true;
      return;
    }
    const char* begin = buffer_.data() + pos_;
    std::size_t avail = end_ - pos_;
    const char* newline = static_cast<const char*>(std::memchr(begin, '\n', avail));
    std::size_t take = newline ? static_cast<std::size_t>(newline - begin) : avail;
    // A CR never reaches the text: before LF it is part of the terminator,
    // anywhere else it is dropped.
    const char* piece = begin;
    const char* stop = begin + take;
    while (const char* cr = static_cast<const char*>(std::memchr(piece, '\r', static_cast<std::size_t>(stop - piece)))) {
      line.append(piece, cr);
      piece = cr + 1;
    }
    line.append(piece, stop);
    pos_ += take;
    if (newline) {
      ++pos_;
      return;
    }
  }
}

bool LineReader::AtEnd() {
  if (!Fill()) return true;
  // A Ctrl-Z counts as the end but stays unread, and ReadLine would return it as text.
  return buffer_[pos_] == kCtrlZ;
}

}  // namespace morvane
