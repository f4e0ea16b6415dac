#include "core/line_reader.h"

#include <cstring>

namespace morvane {

LineReader::LineReader(InputFile& file, std::size_t buffer_size)
    : file_(file), buffer_(new char[buffer_size]), size_(buffer_size) {}

bool LineReader::Fill() {
  if (pos_ < end_) return true;
  if (file_ended_) return false;
  pos_ = 0;
  end_ = file_.Read(buffer_.get(), size_);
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
      end_met_ = true;
      return;
    }
    const char* begin = buffer_.get() + pos_;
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

void LineReader::CopyLines(LineWriter& writer) {
  // Whether part of the current line has been written: a Ctrl-Z ends the
  // copy only as the first byte of a line.
  bool in_line = false;
  while (Fill()) {
    const char* pos = buffer_.get() + pos_;
    const char* const end = buffer_.get() + end_;
    if (!in_line && *pos == kCtrlZ) return;
    // Templates rarely hold a CR outside the line ends, so the next one is
    // looked up once and again only after it has been passed.
    auto find = [end](const char* from, char c) {
      const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
      return found ? static_cast<const char*>(found) : end;
    };
    const char* cr = find(pos, '\r');
    for (;;) {
      const char* lf = find(pos, '\n');
      for (; cr < lf; cr = find(pos, '\r')) {
        writer.Append(std::string_view(pos, static_cast<std::size_t>(cr - pos)));
        pos = cr + 1;
      }
      writer.Append(std::string_view(pos, static_cast<std::size_t>(lf - pos)));
      if (lf == end) {
        in_line = true;
        break;
      }
      writer.EndLine();
      pos = lf + 1;
      in_line = false;
      if (pos == end) break;
      if (*pos == kCtrlZ) {
        pos_ = static_cast<std::size_t>(pos - buffer_.get());
        return;
      }
    }
    pos_ = end_;
  }
  // A last line without LF is read whole, as ReadLine does, and ends the file.
  if (in_line) {
    writer.EndLine();
    end_met_ = true;
  }
}

}  // namespace morvane
