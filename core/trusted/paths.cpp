/*
 * Splits paths purely as bytes, without asking the file system, at whichever delimiters the caller
 * passes.
 */
#include "core/trusted/paths.h"

namespace morvane {

namespace {

// Index just past the last delimiter, 0 when there is none.
std::size_t NameStart(std::string_view path, std::string_view delimiters) {
  std::size_t last = path.find_last_of(delimiters);
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

Text ChangeFileExt(std::string_view path, std::string_view extension, std::string_view delimiters) {
  std::size_t dot = path.rfind('.');
  // A dot before the name belongs to a folder: in "a.b/c" with "/" the dot is at 1 and the name
  // starts at 4, so the extension is appended.
  if (dot == std::string_view::npos || dot < NameStart(path, delimiters)) {
    dot = path.size();
  }
  Text result(path.substr(0, dot));
  result += extension;
  return result;
}

Text ExtractFilePath(std::string_view path, std::string_view delimiters) {
  return Text(path.substr(0, NameStart(path, delimiters)));
}

Text ExtractFileName(std::string_view path, std::string_view delimiters) {
  return Text(path.substr(NameStart(path, delimiters)));
}

}  // namespace morvane
