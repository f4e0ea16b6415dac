#include "core/trusted/profile.h"

#include <algorithm>

#include "core/trusted/profile_lines.h"

namespace morvane {

namespace {

Text CopyEntry(std::string_view value, std::size_t buffer_size) {
  value = value.substr(0, value.find('\0'));  // a C string to the profile functions
  const bool quoted = IsQuotedValue(value);
  if (quoted) value.remove_prefix(1);
  std::size_t keep = std::min(value.size(), buffer_size - 1);
  Text result(value.substr(0, keep));
  // The closing quote is dropped only when the whole value fitted the buffer;
  // at exactly the buffer size this takes off the last kept byte instead, as
  // the profile functions do.
  if (quoted && buffer_size >= value.size() && !result.empty()) result.pop_back();
  return result;
}

}  // namespace

Text ProfileEntryValue(const ProfileLine& entry, std::size_t buffer_size) {
  if (buffer_size == 0 || !entry.has_value) return Text();
  return CopyEntry(entry.value, buffer_size);
}

Text ProfileLookup(std::string_view file, std::string_view section, std::string_view key, std::size_t buffer_size) {
  if (buffer_size == 0) return Text();
  const ProfileText text(file);
  return ProfileTextLookup(text.view(), section, key, buffer_size);
}

Text ProfileTextLookup(std::string_view text, std::string_view section, std::string_view key, std::size_t buffer_size) {
  if (buffer_size == 0) return Text();
  ProfileCursor cursor(text);
  ProfileLine entry;
  if (!cursor.FindSection(LookupName(section)) || !cursor.FindEntry(LookupName(key), entry)) return Text();
  return ProfileEntryValue(entry, buffer_size);
}

std::optional<Text> ProfileEntryName(std::string_view file, std::string_view section, std::string_view key) {
  const ProfileText text(file);
  ProfileCursor cursor(text.view());
  ProfileLine entry;
  if (!cursor.FindSection(LookupName(section)) || !cursor.FindEntry(LookupName(key), entry)) return std::nullopt;
  return Text(entry.name);
}

}  // namespace morvane
