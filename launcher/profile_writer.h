#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "launcher/exceptions.h"
#include "launcher/profile.h"
#include "launcher/text.h"

namespace morvane {

// A value or name that the settings file can't hold so that ProfileLookup
// reads it back unchanged. The message says why, for the administrator.
class EProfileWrite : public Exception {
 public:
  using Exception::Exception;
};

// Whether two section or key names are the same to ProfileLookup: equal but
// for the case of ASCII letters.
bool SameProfileName(std::string_view a, std::string_view b);

// One line of a settings file, split the way ProfileLookup splits it.
struct ProfileLine {
  enum class Kind { kBlank, kSection, kEntry };
  Kind kind = Kind::kBlank;
  std::size_t number = 0;       // 1-based
  std::size_t begin = 0;        // offset of the line's first byte in the file
  std::size_t content_end = 0;  // offset just past the text, before the line end
  std::size_t end = 0;          // offset just past the line end
  std::string_view name;        // section name, or the entry's key
  bool has_value = false;       // the entry has an "="
  std::size_t value_begin = 0;  // offset of the value's first byte (after "=" and white space)
};

// The lines of `file` (a UTF-8 byte-order mark is part of line 1); views point into
// `file`.
std::vector<ProfileLine> SplitProfile(std::string_view file);

// The line end the file already uses (that of its first line with one),
// or `fallback` when it has none.
std::string_view ProfileLineEnd(std::string_view file, std::string_view fallback);

// The bytes to store after "=" so that ProfileLookup answers `value`: the value
// itself, or the value wrapped in double quotes when white space at either end
// or a pair of matching quotes would otherwise be lost. Throws EProfileWrite
// for a value holding a line end or a zero byte, or too long for the buffer.
Text ProfileValueText(std::string_view value);

// Throws EProfileWrite unless `name` can be a section name or key that
// ProfileLookup finds again: not empty, no white space at either end, no line
// end, zero byte, "=", "[" or "]" in it.
void CheckProfileName(std::string_view name);

// `file` with `key` in `section` set to `value`, every other byte unchanged.
// The entry ProfileLookup reads (in the first section of that name) gets the
// new value; a key the section lacks is added after its last entry, a
// section the file lacks is added at its end. New lines take the file's line
// end, or `new_file_line_end` for a file that has none. Throws EProfileWrite
// (see above) when ProfileLookup would not read `value` back.
Text ProfileSetString(std::string_view file, std::string_view section, std::string_view key, std::string_view value,
                      std::string_view new_file_line_end = "\r\n");

}  // namespace morvane
