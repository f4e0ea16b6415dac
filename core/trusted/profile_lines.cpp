/*
 * Turns the bytes of a settings file into lines and finds sections and entries among them.
 * ProfileText supplies the text; ProfileCursor::Next splits off one line at a time, and the
 * cursor's other methods are loops or single steps over it. The cursor moves forward, save for a
 * header that NextInSection hands back, so a section has to be found before its entries. Lines
 * hold views, so the text must outlive them.
 */
#include "core/trusted/profile_lines.h"

#include <algorithm>
#include <unordered_map>

namespace morvane {

namespace {

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// Spelled out because tolower follows the locale; bytes of 0x80 and above stay as they are.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsProfileSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

void AppendUtf8(Text& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16LE after its byte-order mark, in UTF-8.
Text DecodeUtf16Le(std::string_view bytes) {
  // An odd last byte is a unit of its own, as Wine reads it.
  auto unit = [&](std::size_t i) -> char32_t {
    const char32_t high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    return static_cast<unsigned char>(bytes[i]) | (high << 8);
  };
  Text text;
  // Room for the longest result, three bytes a unit, so that no reallocation
  // leaves a copy behind that nobody wipes.
  text.reserve((bytes.size() + 1) / 2 * 3);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    // The second unit must be there with both its bytes. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the extra step of i skips the unit used up.
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(text, c);
  }
  return text;
}

}  // namespace

// The range from tab to CR includes LF, so trimming a whole line takes off its line end too; Next
// counts on that.
bool IsProfileSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; }

std::string_view LookupName(std::string_view name) { return Trim(UpToZero(name)); }

bool SameProfileName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

bool IsQuotedValue(std::string_view value) {
  // A single quote character alone is not its own pair, hence the size test.
  return value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

ProfileText::ProfileText(std::string_view file)
    : file_(file), utf16_(file.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) {
  if (utf16_) decoded_ = DecodeUtf16Le(file.substr(kUtf16LeBom.size()));
}

ProfileText::~ProfileText() { WipeText(decoded_); }

bool ProfileCursor::Next(ProfileLine& line) {
  if (pos_ == text_.size()) return false;
  line = ProfileLine();
  line.number = ++number_;
  line.begin = pos_;
  // While an LF lies ahead, a CR is no line end: "a\rb\nc\rd" splits into "a\rb", "c" and "d".
  std::size_t stop = lf_left_ ? text_.find('\n', pos_) : std::string_view::npos;
  if (stop == std::string_view::npos) {
    lf_left_ = false;
    stop = text_.find('\r', pos_);
  }
  line.end = stop == std::string_view::npos ? text_.size() : stop + 1;
  line.content_end = line.end;
  // LF goes first, then CR, so that CR LF is dropped whole; the tests against pos_ keep an empty
  // line from reaching back into the one before.
  if (line.content_end > pos_ && text_[line.content_end - 1] == '\n') --line.content_end;
  if (line.content_end > pos_ && text_[line.content_end - 1] == '\r') --line.content_end;
  pos_ = line.end;

  const std::string_view trimmed = Trim(text_.substr(line.begin, line.end - line.begin));
  if (trimmed.empty()) return true;
  const std::size_t first = static_cast<std::size_t>(trimmed.data() - text_.data());
  // The last "]" closes the name, so "[a]b] c" is the section "a]b". A line with "[" but no "]"
  // falls through and is read as an entry.
  const std::size_t close = trimmed.rfind(']');
  if (trimmed.front() == '[' && close != std::string_view::npos) {
    line.kind = ProfileLine::Kind::kSection;
    line.name = UpToZero(Trim(trimmed.substr(1, close - 1)));
    return true;
  }
  line.kind = ProfileLine::Kind::kEntry;
  const std::size_t equals = trimmed.find('=');
  // Without "=", equals is npos and the whole trimmed line becomes the name.
  line.name = UpToZero(Trim(trimmed.substr(0, equals)));
  line.has_value = equals != std::string_view::npos;
  if (!line.has_value) {
    line.value_begin = line.content_end;
    return true;
  }
  // equals counts from the trimmed text, so first brings it back to the whole text: " k = v" gives
  // 1 + 2 + 1 = 4, and skipping the space gives 5. The skip stops at content_end, so an empty
  // value doesn't run into the next line.
  line.value_begin = first + equals + 1;
  while (line.value_begin < line.content_end && IsProfileSpace(text_[line.value_begin])) ++line.value_begin;
  line.value = Trim(trimmed.substr(equals + 1));
  return true;
}

bool ProfileCursor::FindSection(std::string_view section, ProfileLine* header) {
  if (section.empty()) {
    if (header != nullptr) *header = ProfileLine();
    return true;
  }
  ProfileLine line;
  while (Next(line)) {
    if (line.kind == ProfileLine::Kind::kSection && SameProfileName(line.name, section)) {
      if (header != nullptr) *header = line;
      return true;
    }
  }
  return false;
}

bool ProfileCursor::NextInSection(ProfileLine& line) {
  // The whole cursor is saved, not just its position, so that the header gets the same line number
  // when it is read again.
  const ProfileCursor before = *this;
  if (!Next(line)) return false;
  if (line.kind != ProfileLine::Kind::kSection) return true;
  *this = before;
  return false;
}

bool ProfileCursor::FindEntry(std::string_view key, ProfileLine& entry) {
  // When this fails, entry still holds the last line read, perhaps the next header, so only the
  // result tells whether it is a match.
  while (NextInSection(entry)) {
    if (entry.kind == ProfileLine::Kind::kEntry && SameProfileName(entry.name, key)) return true;
  }
  return false;
}

std::vector<ShadowedLine> ShadowedLines(std::string_view text) {
  auto folded = [](std::string_view name) {
    Text key(name);
    for (char& c : key) c = FoldCase(c);
    return key;
  };
  std::vector<ShadowedLine> shadowed;
  std::unordered_map<Text, std::size_t> sections = {{Text(), 0}};
  std::unordered_map<Text, std::size_t> keys;
  bool section_counts = true;
  std::string_view section;
  ProfileCursor cursor(text);
  for (ProfileLine line; cursor.Next(line);) {
    if (line.kind == ProfileLine::Kind::kSection) {
      auto [first, added] = sections.emplace(folded(line.name), line.number);
      // Entries under a repeated header are not listed one by one, as the header's own line stands
      // for them.
      section_counts = added;
      section = line.name;
      keys.clear();
      if (!added) shadowed.push_back({line, first->second, section});
    } else if (line.kind == ProfileLine::Kind::kEntry && section_counts) {
      // emplace leaves an existing key alone, so first is the line that counts, even for a third
      // or later repeat.
      auto [first, added] = keys.emplace(folded(line.name), line.number);
      if (!added) shadowed.push_back({line, first->second, section});
    }
  }
  return shadowed;
}

std::string_view LineEndAt(std::string_view text, std::size_t pos, std::string_view usual) {
  if (text.find('\n', pos) != std::string_view::npos) return usual;
  // No LF follows: the lines since the last LF end at CR, and an LF put
  // among them would join them into one.
  const std::size_t last_lf = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  // Only the stretch since the last LF matters: at the end of "a\r\nb\r\n" it is empty and usual
  // is taken, while at the end of "a\rb\r" it is the whole text and holds a CR.
  const std::size_t from = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  return text.substr(from, pos - from).find('\r') != std::string_view::npos ? std::string_view("\r") : usual;
}

}  // namespace morvane
