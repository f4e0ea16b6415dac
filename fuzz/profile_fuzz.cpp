// The settings reader: a value is never longer than the buffer allows, is
// cut from the file's text, and matches a plain model of the rules written
// separately here. Input: a byte choosing the buffer size, the section and
// the key as counted pieces, then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "core/trusted/profile.h"

namespace {

using morvane::Text;

bool Blank(char c) { return c == ' ' || c == '\x1a' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string_view BeforeZero(std::string_view s) {
  std::size_t zero = s.find('\0');
  return zero == std::string_view::npos ? s : s.substr(0, zero);
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Lines up to the last LF end at LF; after it, at CR.
std::vector<std::string_view> SplitLines(std::string_view file) {
  std::vector<std::string_view> lines;
  const std::size_t last_lf = file.rfind('\n');
  std::size_t start = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const bool lf_part = last_lf != std::string_view::npos && i <= last_lf;
    if (file[i] == (lf_part ? '\n' : '\r')) {
      lines.push_back(file.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < file.size()) lines.push_back(file.substr(start));
  return lines;
}

// A file with a UTF-16LE byte-order mark is read as its text in UTF-8.
Text Utf16LeToUtf8(std::string_view file) {
  std::vector<char32_t> units;
  for (std::size_t i = 2; i < file.size(); i += 2) {
    const unsigned char high = i + 1 < file.size() ? static_cast<unsigned char>(file[i + 1]) : 0;
    units.push_back(static_cast<unsigned char>(file[i]) | static_cast<char32_t>(high) << 8);
  }
  Text text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                      units[i + 1] < 0xE000;
    if (pair) c = 0x10000 + (c - 0xD800) * 0x400 + (units[++i] - 0xDC00);
    if (!pair && c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const unsigned char lead[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(lead[length] | (c >> (6 * (length - 1))));
    for (int k = length - 2; k >= 0; --k) text += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  }
  return text;
}

bool IsHeader(std::string_view line) { return !line.empty() && line[0] == '[' && line.find(']') != line.npos; }

Text ModelLookup(std::string_view file, std::string_view section, std::string_view key, std::size_t buffer) {
  if (buffer == 0) return "";
  section = Trimmed(BeforeZero(section));
  key = Trimmed(BeforeZero(key));
  std::vector<std::string_view> lines = SplitLines(file);
  for (auto& line : lines) line = Trimmed(line);

  // The section "" is the lines above the first header; no header names it.
  std::size_t i = 0;
  if (!section.empty()) {
    for (; i < lines.size(); ++i) {
      if (!IsHeader(lines[i])) continue;
      std::string_view name = lines[i].substr(1, lines[i].rfind(']') - 1);
      if (SameIgnoringAsciiCase(BeforeZero(Trimmed(name)), section)) break;
    }
    ++i;
  }
  for (; i < lines.size() && !IsHeader(lines[i]); ++i) {
    if (lines[i].empty()) continue;
    const std::size_t equals = lines[i].find('=');
    if (!SameIgnoringAsciiCase(BeforeZero(Trimmed(lines[i].substr(0, equals))), key)) continue;
    if (equals == std::string_view::npos) return "";
    std::string_view value = BeforeZero(Trimmed(lines[i].substr(equals + 1)));
    const std::size_t size = value.size();
    const bool quoted = size > 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    if (!quoted) return Text(value.substr(0, buffer - 1));
    // Quoted: the inner text fits, or the buffer is exactly one short of it
    // (the last inner byte is lost), or it is cut.
    if (size - 1 < buffer) return Text(value.substr(1, size - 2));
    if (size - 1 == buffer) return Text(value.substr(1, buffer >= 2 ? buffer - 2 : 0));
    return Text(value.substr(1, buffer - 1));
  }
  return "";
}

[[noreturn]] void Fail(const char* what, const Text& got, const Text& expected) {
  std::fprintf(stderr, "%s\n  got %zu bytes: [%s]\n  expected %zu bytes: [%s]\n", what, got.size(), got.c_str(),
               expected.size(), expected.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  morvane::fuzz::FuzzInput input(data, size);
  // Mostly the real buffer; sometimes a small one, so the cut is reached
  // with short inputs.
  const std::uint8_t pick = input.Byte();
  const std::size_t buffer = pick < 128 ? morvane::kProfileBufferSize : pick - 128u;
  const Text section = input.Counted();
  const Text key = input.Counted();
  const Text bytes = input.Rest();
  const Text file = bytes.substr(0, 2) == "\xFF\xFE" ? Utf16LeToUtf8(bytes) : bytes;

  const Text got = morvane::ProfileLookup(bytes, section, key, buffer);
  if (buffer > 0 && got.size() > buffer - 1) Fail("longer than the buffer allows", got, "");
  if (buffer == 0 && !got.empty()) Fail("a value from no buffer", got, "");
  if (file.find(got) == Text::npos) Fail("bytes that are not in the file's text", got, "");
  const Text expected = ModelLookup(file, section, key, buffer);
  if (got != expected) Fail("differs from the model", got, expected);
  return 0;
}
