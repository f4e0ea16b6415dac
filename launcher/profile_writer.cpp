/*
 * Sets one key in the bytes of a settings file and returns the new bytes. SplitProfile cuts the
 * input into lines described by offsets and views; ProfileSetString checks the names and the
 * value, finds the section and the entry among those lines, and replaces or inserts text at a
 * single place. The splitting must agree with ProfileLookup, which reads the result back at the
 * end.
 */
#include "launcher/profile_writer.h"

#include <algorithm>

namespace morvane {

namespace {

// The same white space ProfileLookup trims, Ctrl-Z included.
bool IsProfileSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; }

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

std::size_t SkipSpace(std::string_view s, std::size_t pos, std::size_t end) {
  while (pos < end && IsProfileSpace(s[pos])) ++pos;
  return pos;
}

std::size_t BackOverSpace(std::string_view s, std::size_t begin, std::size_t end) {
  while (end > begin && IsProfileSpace(s[end - 1])) --end;
  return end;
}

}  // namespace

bool SameProfileName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

// The lines cover the file without gaps, and their names point into `file`, which must outlive
// them. "k = v" with CR LF at offset 0 gives value_begin 4, content_end 5 and end 7.
std::vector<ProfileLine> SplitProfile(std::string_view file) {
  std::vector<ProfileLine> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    ProfileLine line;
    line.number = lines.size() + 1;
    line.begin = pos;
    // As in ProfileLookup: a line ends at the next LF, or at the next CR when
    // no LF follows anywhere.
    std::size_t stop = file.find('\n', pos);
    if (stop == std::string_view::npos) stop = file.find('\r', pos);
    line.end = stop == std::string_view::npos ? file.size() : stop + 1;
    line.content_end = line.end;
    if (line.content_end > pos && file[line.content_end - 1] == '\n') --line.content_end;
    if (line.content_end > pos && file[line.content_end - 1] == '\r') --line.content_end;

    const std::size_t first = SkipSpace(file, pos, line.end);
    const std::size_t last = BackOverSpace(file, first, line.end);
    std::string_view text = file.substr(first, last - first);
    if (text.empty()) {
      line.kind = ProfileLine::Kind::kBlank;
    } else if (text.front() == '[' && text.rfind(']') != std::string_view::npos) {
      line.kind = ProfileLine::Kind::kSection;
      std::string_view inside = text.substr(1, text.rfind(']') - 1);
      inside = inside.substr(0, BackOverSpace(inside, 0, inside.size()));
      line.name = UpToZero(inside.substr(SkipSpace(inside, 0, inside.size())));
    } else {
      // A line that starts with "[" but has no "]" is an entry too, as it is for the reader.
      line.kind = ProfileLine::Kind::kEntry;
      const std::size_t equals = text.find('=');
      std::string_view key = text.substr(0, equals);
      key = key.substr(0, BackOverSpace(key, 0, key.size()));
      line.name = UpToZero(key);
      line.has_value = equals != std::string_view::npos;
      // Stops at content_end because CR and LF count as white space: for an empty value, skipping
      // further would make the line end part of what gets replaced.
      line.value_begin = line.has_value ? SkipSpace(file, first + equals + 1, line.content_end) : line.content_end;
    }
    lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

std::string_view ProfileLineEnd(std::string_view file, std::string_view fallback) {
  for (const ProfileLine& line : SplitProfile(file)) {
    if (line.end > line.content_end) return file.substr(line.content_end, line.end - line.content_end);
  }
  return fallback;
}

Text ProfileValueText(std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw EProfileWrite("the value holds a line end or a zero byte, which a settings file can't hold");
  }
  if (value.size() > kProfileBufferSize - 1) {
    throw EProfileWrite("the value is longer than the " + std::to_string(kProfileBufferSize - 1) +
                        " bytes the launcher reads");
  }
  const bool quoted_already =
      value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  // The reader trims a value and then strips one pair of quotes, so an extra pair protects outer
  // spaces and quotes: 'x' is stored as "'x'" and read back as 'x'.
  if (!value.empty() && (IsProfileSpace(value.front()) || IsProfileSpace(value.back()) || quoted_already)) {
    return "\"" + Text(value) + "\"";
  }
  return Text(value);
}

void CheckProfileName(std::string_view name) {
  // Comes first because front() and back() need at least one byte.
  if (name.empty()) throw EProfileWrite("an empty name can't be looked up");
  if (IsProfileSpace(name.front()) || IsProfileSpace(name.back())) {
    throw EProfileWrite("the name '" + Text(name) + "' starts or ends with white space, which the reader drops");
  }
  // The reader would cut a key at its first "=" and take one like "[a]" for a section header.
  // Section names follow the same rules.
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
  const Text eol(ProfileLineEnd(file, new_file_line_end));
  const std::vector<ProfileLine> lines = SplitProfile(file);

  // A new line end must not change how the reader splits the lines before
  // it: where no LF follows, the lines since the last LF end at CR, and an
  // LF put among them would join them into one.
  auto line_end_at = [&](std::size_t pos) -> Text {
    if (file.find('\n', pos) != std::string_view::npos) return eol;
    const std::size_t last_lf = pos == 0 ? std::string_view::npos : file.rfind('\n', pos - 1);
    const std::size_t from = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    // In "x" LF "[s]" CR "a=1" CR the first line end is LF, but an LF added at the end would make
    // "[s]" and "a=1" one line, so CR is used there.
    return file.substr(from, pos - from).find('\r') != std::string_view::npos ? Text("\r") : eol;
  };

  Text result;
  // Each branch below calls this once: the offsets belong to `file`, and a second call would
  // append another copy to `result`.
  auto splice = [&](std::size_t from, std::size_t to, std::string_view replacement) {
    result.reserve(file.size() + replacement.size());
    result.append(file.substr(0, from));
    result.append(replacement);
    result.append(file.substr(to));
  };

  // Only the first section of the name counts for the reader, so that is the
  // one to change; later ones stay as they are.
  auto header = std::find_if(lines.begin(), lines.end(), [&](const ProfileLine& line) {
    return line.kind == ProfileLine::Kind::kSection && SameProfileName(line.name, section);
  });
  if (header == lines.end()) {
    const Text eol_here = line_end_at(file.size());
    Text added;
    if (!lines.empty() && lines.back().end == lines.back().content_end) added += eol_here;  // no final line end
    // Sets the new section off with an empty line. "a=1" without a line end, with LF as the
    // fallback, becomes "a=1", an empty line, "[s]" and "k=v", again without a final line end.
    if (!lines.empty() && lines.back().kind != ProfileLine::Kind::kBlank) added += eol_here;
    const bool end_with_eol = lines.empty() || lines.back().end > lines.back().content_end;
    added += "[" + Text(section) + "]" + eol_here + Text(key) + "=" + stored;
    if (end_with_eol) added += eol_here;
    splice(file.size(), file.size(), added);
  } else {
    auto last_of_section = header;
    auto entry = lines.end();
    for (auto it = header + 1; it != lines.end() && it->kind != ProfileLine::Kind::kSection; ++it) {
      // Blank lines don't move the insertion point, so a new key goes before the gap that
      // separates this section from the next.
      if (it->kind == ProfileLine::Kind::kBlank) continue;
      last_of_section = it;
      if (entry == lines.end() && SameProfileName(it->name, key)) entry = it;
    }
    if (entry != lines.end() && entry->has_value) {
      // Spaces after the "=" stay; those after the old value go with it.
      splice(entry->value_begin, entry->content_end, stored);
    } else if (entry != lines.end()) {
      // The reader stops at the first matching key even without "=", so a new line further down
      // would go unseen; the value is added to this one.
      const std::size_t name_end = BackOverSpace(file, entry->begin, entry->content_end);
      splice(name_end, entry->content_end, "=" + stored);
    } else if (last_of_section->end > last_of_section->content_end) {
      splice(last_of_section->end, last_of_section->end, Text(key) + "=" + stored + line_end_at(last_of_section->end));
    } else {
      // The file ends here without a line end, so one goes before the new entry and none after it.
      splice(last_of_section->end, last_of_section->end, line_end_at(last_of_section->end) + Text(key) + "=" + stored);
    }
  }

  // Catches what the checks above let through: a 2047-byte value that needs quotes is stored as
  // 2049 bytes, of which the reader gives back only 2046.
  if (ProfileLookup(result, section, key) != value) {
    throw EProfileWrite("the settings file would not give the value back as it was written");
  }
  return result;
}

}  // namespace morvane
