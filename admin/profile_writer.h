#pragma once

#include <string_view>

#include "core/exceptions.h"
#include "core/trusted/text.h"

namespace morvane::admin {

// A value or name that the settings file can't hold so that ProfileLookup
// reads it back unchanged. The message says why, for the administrator.
class EProfileWrite : public Exception {
 public:
  using Exception::Exception;
};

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
// end, or `new_file_line_end` for a file that has none; a UTF-16LE file stays
// UTF-16LE. Throws EProfileWrite (see above) when ProfileLookup would not
// read `value` back.
Text ProfileSetString(std::string_view file, std::string_view section, std::string_view key, std::string_view value,
                      std::string_view new_file_line_end = "\r\n");

}  // namespace morvane::admin
