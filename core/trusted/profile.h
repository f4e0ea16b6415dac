#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/trusted/profile_lines.h"
#include "core/trusted/text.h"

namespace morvane {

// The buffer the settings are read with; a value keeps at most one byte less.
inline constexpr std::size_t kProfileBufferSize = 2048;

// Looks up `key` in `section` of the settings-file bytes `file` and answers as
// GetPrivateProfileStringA does with the default "" and a buffer of
// `buffer_size` bytes. The file's lines are read as profile_lines.h states;
// on top of that:
// - the looked-up names lose what follows a zero byte and the white space
//   around them;
// - a key without "=" answers the default, and an empty key finds an entry
//   with an empty name ("=value");
// - a value wrapped in one pair of matching " or ' loses them;
// - a value ends at a zero byte and is cut to buffer_size - 1 bytes.
// Lines starting with ";" need no rule of their own: they can't be a
// section and no looked-up key starts with ";".
Text ProfileLookup(std::string_view file, std::string_view section, std::string_view key,
                   std::size_t buffer_size = kProfileBufferSize);

// ProfileLookup on `text`, the text a ProfileText gives, so that several
// lookups in one file decode it once.
Text ProfileTextLookup(std::string_view text, std::string_view section, std::string_view key,
                       std::size_t buffer_size = kProfileBufferSize);

// The name of the entry that ProfileLookup answers `key` in `section` from,
// as the file spells it (without the white space around it, up to a zero
// byte); nullopt when there is none.
std::optional<Text> ProfileEntryName(std::string_view file, std::string_view section, std::string_view key);

// The answer ProfileLookup gives from `entry`, an entry line of the file.
Text ProfileEntryValue(const ProfileLine& entry, std::size_t buffer_size = kProfileBufferSize);

}  // namespace morvane
