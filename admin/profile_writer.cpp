/*
 * Sets one entry in an INI-style settings text and returns the whole new text; nothing is written
 * to disk here. ProfileSetString checks both names and quotes the value where needed, then
 * SetInText finds the place for the entry and Splice puts it in. A UTF-16 file is edited through
 * its decoded view and encoded again afterwards. The finished bytes are then looked up once more,
 * and a mismatch throws instead of returning them.
 */
#include "admin/profile_writer.h"

#include "core/trusted/profile.h"
#include "core/trusted/profile_lines.h"

namespace morvane::admin {

namespace {

// The line end the text already uses (that of its first line with one), or
// `fallback` when it has none.
std::string_view TextLineEnd(std::string_view text, std::string_view fallback) {
  ProfileCursor cursor(text);
  ProfileLine line;
  while (cursor.Next(line)) {
    // A last line without a line end has end equal to content_end, so it is passed over.
    if (line.end > line.content_end) return text.substr(line.content_end, line.end - line.content_end);
  }
  return fallback;
}

// Replaces the bytes from `from` up to, not including, `to`; equal positions insert without
// removing anything. `from` must not exceed `to`, or the bytes between them would appear twice.
Text Splice(std::string_view text, std::size_t from, std::size_t to, std::string_view replacement) {
  Text result;
  result.reserve(text.size() + replacement.size());
  result.append(text.substr(0, from));
  result.append(replacement);
  result.append(text.substr(to));
  return result;
}

// ProfileSetString on the text the lines are read from.
Text SetInText(std::string_view text, std::string_view section, std::string_view key, std::string_view stored,
               std::string_view new_file_line_end) {
  const std::string_view eol = TextLineEnd(text, new_file_line_end);
  const Text entry_text = Text(key) + "=" + Text(stored);

  ProfileCursor cursor(text);
  ProfileLine header;
  if (!cursor.FindSection(section, &header)) {
    ProfileLine last;
    bool any = false;
    // A fresh walk from the start, which leaves the text's final line in `last`.
    for (ProfileCursor all(text); all.Next(last);) any = true;
    const std::string_view eol_here = LineEndAt(text, text.size(), eol);
    Text added;
    // With "\n" as line end, "[a]\nx=1" first gets "\n" to finish its last line, then "\n" for an
    // empty line, then "[b]\nk=v". It ended without a line end and still does; an empty text gets
    // one after the entry.
    if (any && last.end == last.content_end) added += eol_here;  // no final line end
    if (any && last.kind != ProfileLine::Kind::kBlank) added += eol_here;
    added += "[" + Text(section) + "]" + Text(eol_here) + entry_text;
    if (!any || last.end > last.content_end) added += eol_here;
    return Splice(text, text.size(), text.size(), added);
  }

  // The search runs on a copy, so `cursor` stays behind the header for the walk through the
  // section further down.
  ProfileCursor entries = cursor;
  ProfileLine entry;
  if (entries.FindEntry(key, entry)) {
    if (entry.has_value) return Splice(text, entry.value_begin, entry.content_end, stored);
    // The line is a key without "=": white space after the name is dropped, so "key  " becomes
    // "key=v".
    std::size_t name_end = entry.content_end;
    while (name_end > entry.begin && IsProfileSpace(text[name_end - 1])) --name_end;
    return Splice(text, name_end, entry.content_end, "=" + Text(stored));
  }
  // Starting from the header lets a section without entries take the new one directly below it.
  // Blank lines don't count, so those before the next section stay below the new entry.
  ProfileLine last = header;
  for (ProfileLine line; cursor.NextInSection(line);) {
    if (line.kind != ProfileLine::Kind::kBlank) last = line;
  }
  const Text eol_here(LineEndAt(text, last.end, eol));
  // After a finished line the entry brings its own line end; after an unfinished last line the
  // line end goes first.
  if (last.end > last.content_end) return Splice(text, last.end, last.end, entry_text + eol_here);
  return Splice(text, last.end, last.end, eol_here + entry_text);
}

// Strict UTF-8 as UTF-16LE after a byte-order mark; false for anything
// that is not UTF-8.
bool EncodeUtf16Le(std::string_view text, Text& out) {
  // Overwrites what `out` held; on a false return it is left with a partial result.
  out = "\xFF\xFE";
  auto put = [&](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Length 0 marks bytes that can't start a character: trail bytes, and 0xC0 and 0xC1, which
    // could only begin overlong forms.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) return false;
    // The shifted mask keeps the lead byte's payload bits. For E2 82 AC it is 0x0F, giving 2, then
    // 0x82, then 0x20AC, which is stored as AC 20.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto trail = static_cast<unsigned char>(text[i + k]);
      if ((trail & 0xC0) != 0x80) return false;
      c = (c << 6) | (trail & 0x3F);
    }
    // The smallest code point for each length, indexed by length: E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      // 0x1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
    i += length;
  }
  return true;
}

}  // namespace

Text ProfileValueText(std::string_view value) {
  // The length is given because the zero byte in the literal would otherwise end the set there.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw EProfileWrite("the value holds a line end or a zero byte, which a settings file can't hold");
  }
  if (value.size() > kProfileBufferSize - 1) {
    throw EProfileWrite("the value is longer than the " + std::to_string(kProfileBufferSize - 1) +
                        " bytes the launcher reads");
  }
  // The value "a" with its own quotes is stored with a second pair around it, so that the reader
  // strips only the added one.
  if (!value.empty() && (IsProfileSpace(value.front()) || IsProfileSpace(value.back()) || IsQuotedValue(value))) {
    return "\"" + Text(value) + "\"";
  }
  return Text(value);
}

void CheckProfileName(std::string_view name) {
  // Must come first, since front() and back() need a name that isn't empty.
  if (name.empty()) throw EProfileWrite("an empty name can't be looked up");
  if (IsProfileSpace(name.front()) || IsProfileSpace(name.back())) {
    throw EProfileWrite("the name '" + Text(name) + "' starts or ends with white space, which the reader drops");
  }
  if (name.front() == '[' || name.front() == ';' ||
      name.find_first_of(std::string_view("=\r\n\0", 4)) != std::string_view::npos) {
    throw EProfileWrite("the name '" + Text(name) +
                        "' starts with '[' or ';', or holds '=', a line end or a zero byte");
  }
}

Text ProfileSetString(std::string_view file, std::string_view section, std::string_view key, std::string_view value,
                      std::string_view new_file_line_end) {
  CheckProfileName(section);
  CheckProfileName(key);
  const Text stored = ProfileValueText(value);
  const ProfileText text(file);
  Text result = SetInText(text.view(), section, key, stored, new_file_line_end);
  if (text.utf16()) {
    // Edited as text and written back as UTF-16LE, as Windows keeps such a
    // file; only a file that decodes and encodes to its own bytes again
    // can be changed in one entry alone.
    Text same;
    if (!EncodeUtf16Le(text.view(), same) || same != file) {
      throw EProfileWrite("the settings file starts with a UTF-16 byte-order mark but is not UTF-16 throughout");
    }
    Text encoded;
    // The old text has just passed the same encoding, so a failure here comes from what was added
    // to it.
    if (!EncodeUtf16Le(result, encoded)) {
      throw EProfileWrite(
          "the file is saved as UTF-16 (\"Unicode\"), which holds text only, and this password, scrambled with "
          "this build's key, is not text. Save the file as plain bytes (\"ANSI\" in Windows' editors, or UTF-8 "
          "without a byte-order mark) and store the password again");
    }
    result = std::move(encoded);
  }
  // Compares with `value`, not `stored`, because the reader drops added quotes. Running on the
  // final bytes, it covers quoting, placement and encoding together.
  if (ProfileLookup(result, section, key) != value) {
    throw EProfileWrite("the settings file would not give the value back as it was written");
  }
  return result;
}

}  // namespace morvane::admin
