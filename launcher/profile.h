#pragma once

#include <cstddef>
#include <string_view>

#include "launcher/text.h"

namespace morvane {

// The buffer the settings are read with; a value keeps at most one byte less.
inline constexpr std::size_t kProfileBufferSize = 2048;

// Looks up `key` in `section` of the settings-file bytes `file` and answers as
// GetPrivateProfileStringA does with the default "" and a buffer of
// `buffer_size` bytes:
// - bytes are not decoded: a UTF-8 byte-order mark is part of the first
//   line, as Windows reads it; a line ends at the next LF, or at the next CR
//   when no LF follows; ASCII white space (and Ctrl-Z) around a line, a
//   name and a value is dropped;
// - "[name]" starts a section (the name runs to the last "]" and loses the
//   white space around it); other non-empty lines are "key=value", or a key
//   without a value;
// - names match without regard to ASCII case, after the looked-up names are
//   trimmed; only the first section of a name and its first matching key
//   count, and a key without "=" answers the default;
// - an empty key finds an entry with an empty name ("=value");
// - a value wrapped in one pair of matching " or ' loses them;
// - a value ends at a zero byte and is cut to buffer_size - 1 bytes.
// Lines starting with ";" need no rule of their own: they can't be a
// section and no looked-up key starts with ";".
Text ProfileLookup(std::string_view file, std::string_view section, std::string_view key,
                   std::size_t buffer_size = kProfileBufferSize);

}  // namespace morvane
