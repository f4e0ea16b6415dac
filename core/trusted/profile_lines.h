#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/trusted/text.h"

namespace morvane {

// The settings file as the Windows profile functions read it. The reader
// (profile.h) and morvane-admin's writer and checks are all built on this, so
// each rule of the file is stated here once:
// - a file that starts with a UTF-16LE byte-order mark is text, read as if it
//   had been saved in the system's code page (UTF-8 here); any other file is
//   bytes and is not decoded, so a UTF-8 byte-order mark is part of line 1;
// - a line ends at the next LF, or at the next CR when no LF follows;
// - ASCII white space (and Ctrl-Z) around a line, a name and a value is
//   dropped;
// - "[name]" starts a section (the name runs to the last "]"); any other
//   non-blank line is an entry "key=value", or a key without "=";
// - a name ends at a zero byte, and names match without regard to ASCII case;
// - the lines above the first header form the section named "", so a header
//   with an empty name never counts; only the first section of a name
//   counts, and in it only the first entry of a key.

// White space around names, values and lines; Ctrl-Z counts, as old DOS
// editors leave it at the end of a file.
bool IsProfileSpace(char c);

// `name` as the profile functions look it up: up to its first zero byte,
// without the white space around it.
std::string_view LookupName(std::string_view name);

// Whether two section or key names are the same: equal but for the case of
// ASCII letters.
bool SameProfileName(std::string_view a, std::string_view b);

// Whether `value` is wrapped in one pair of matching " or ', which the reader
// takes off.
bool IsQuotedValue(std::string_view value);

// The text the lines of the settings-file bytes `file` are read from: the
// bytes themselves, or the decoded text of a UTF-16LE file (a lone surrogate
// becomes U+FFFD, an odd last byte a character of its own). May point into
// `file`.
class ProfileText {
 public:
  explicit ProfileText(std::string_view file);
  // Wipes the decoded text: it holds every user's password as the file does.
  ~ProfileText();
  ProfileText(const ProfileText&) = delete;
  ProfileText& operator=(const ProfileText&) = delete;

  std::string_view view() const { return utf16_ ? std::string_view(decoded_) : file_; }
  // Whether the file was UTF-16LE.
  bool utf16() const { return utf16_; }

 private:
  std::string_view file_;
  bool utf16_;
  Text decoded_;
};

// One line, split as the profile functions split it. Offsets count from the
// start of the text the cursor reads; views point into it.
struct ProfileLine {
  enum class Kind { kBlank, kSection, kEntry };
  Kind kind = Kind::kBlank;
  std::size_t number = 0;       // 1-based; 0 for the missing header of the section ""
  std::size_t begin = 0;        // the line's first byte
  std::size_t content_end = 0;  // just past the text, before the line end
  std::size_t end = 0;          // just past the line end
  std::string_view name;        // section name, or the entry's key
  bool has_value = false;       // the entry has an "="
  std::size_t value_begin = 0;  // the value's first byte (after "=" and white space)
  std::string_view value;       // the value without white space around it; quotes and zero bytes kept
};

// Reads the lines of a settings file's text one after another, in time
// linear in its size whatever its line ends.
class ProfileCursor {
 public:
  explicit ProfileCursor(std::string_view text) : text_(text) {}

  // The next line into `line`; false at the end of the text.
  bool Next(ProfileLine& line);

  // From the start of the text: moves past the header of the first section
  // named `section` (at once for "", which has none) and gives that header.
  // False, with the cursor at the end, when the text has no such section.
  bool FindSection(std::string_view section, ProfileLine* header = nullptr);
  // The next line of the section the cursor is in; false at the end of the
  // text or at the next header, which stays for Next().
  bool NextInSection(ProfileLine& line);
  // The entry named `key` that counts in the rest of the current section;
  // false when there is none.
  bool FindEntry(std::string_view key, ProfileLine& entry);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
  // Once no LF is left, none is looked for again: a file with CR line ends
  // only would otherwise take time of its size squared.
  bool lf_left_ = true;
};

// A line the reader never gets to, and the line of the same name that counts
// instead (0 for the section "", which has no header).
struct ShadowedLine {
  ProfileLine line;
  std::size_t counted_line;
  std::string_view section;  // the name of the section the line is in, or starts
};

// Every header after the first of its name, and every entry after the first
// of its key in a section that counts, in the order of the text.
std::vector<ShadowedLine> ShadowedLines(std::string_view text);

// The line end a line added at `pos` (the start of a line, or the end of
// `text`) must take so that the lines before it still split as they did:
// `usual`, or CR alone after lines that end at CR alone.
std::string_view LineEndAt(std::string_view text, std::size_t pos, std::string_view usual);

}  // namespace morvane
