#include "launcher/profile.h"

#include <algorithm>
#include <cstring>

namespace morvane {

namespace {

bool IsProfileSpace(char c) {
  // Ctrl-Z counts as white space: old DOS editors leave it at the end.
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsProfileSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileSpace(s.back())) s.remove_suffix(1);
  return s;
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// Names and values are C strings to the profile functions: a zero byte ends them.
std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

// Walks the file line by line, the way the profile functions split it: a
// line ends at the next LF, or at the next CR when no LF follows.
class LineCursor {
 public:
  explicit LineCursor(std::string_view file) : rest_(file) {}

  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    std::size_t end = lf_left_ ? rest_.find('\n') : std::string_view::npos;
    if (end == std::string_view::npos) {
      // Once no LF is left, don't look for one again on every line: a file
      // with CR line ends only would take time of its size squared.
      lf_left_ = false;
      end = rest_.find('\r');
    }
    std::size_t next = end == std::string_view::npos ? rest_.size() : end + 1;
    line = rest_.substr(0, next);
    rest_.remove_prefix(next);
    return true;
  }

 private:
  std::string_view rest_;
  bool lf_left_ = true;
};

Text CopyEntry(std::string_view value, std::size_t buffer_size) {
  value = UpToZero(value);
  bool quoted = false;
  if (!value.empty() && (value.front() == '"' || value.front() == '\'') && value.size() > 1 &&
      value.back() == value.front()) {
    quoted = true;
    value.remove_prefix(1);
  }
  std::size_t keep = std::min(value.size(), buffer_size - 1);
  Text result(value.substr(0, keep));
  // The closing quote is dropped only when the whole value fitted the buffer;
  // at exactly the buffer size this takes off the last kept byte instead, as
  // the profile functions do.
  if (quoted && buffer_size >= value.size() && !result.empty()) result.pop_back();
  return result;
}

}  // namespace

Text ProfileLookup(std::string_view file, std::string_view section, std::string_view key,
                   std::size_t buffer_size) {
  if (buffer_size == 0) return Text();
  section = Trim(UpToZero(section));
  key = Trim(UpToZero(key));

  bool in_section = false;
  bool section_seen = false;
  LineCursor cursor(file);
  std::string_view line;
  while (cursor.Next(line)) {
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        if (in_section) return Text();  // only the first section of the name counts
        std::string_view name = UpToZero(Trim(line.substr(1, close - 1)));
        in_section = !section_seen && SameName(name, section);
        section_seen = section_seen || in_section;
        continue;
      }
    }
    if (!in_section) continue;
    std::size_t equals = line.find('=');
    std::string_view name = UpToZero(Trim(line.substr(0, equals)));
    if (!SameName(name, key)) continue;
    if (equals == std::string_view::npos) return Text();
    return CopyEntry(Trim(line.substr(equals + 1)), buffer_size);
  }
  return Text();
}

}  // namespace morvane
