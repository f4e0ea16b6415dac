// The settings reader: a value is never longer than the buffer allows, is
// cut from the file itself, and matches a plain model of the rules written
// separately here. Input: a byte choosing the buffer size, the section and
// the key as counted pieces, then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "launcher/profile.h"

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

bool IsHeader(std::string_view line) { return !line.empty() && line[0] == '[' && line.find(']') != line.npos; }

Text ModelLookup(std::string_view file, std::string_view section, std::string_view key, std::size_t buffer) {
  if (buffer == 0) return "";
  section = Trimmed(BeforeZero(section));
  key = Trimmed(BeforeZero(key));
  std::vector<std::string_view> lines = SplitLines(file);
  for (auto& line : lines) line = Trimmed(line);

  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    if (!IsHeader(lines[i])) continue;
    std::string_view name = lines[i].substr(1, lines[i].rfind(']') - 1);
    if (SameIgnoringAsciiCase(BeforeZero(Trimmed(name)), section)) break;
  }
  for (++i; i < lines.size() && !IsHeader(lines[i]); ++i) {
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
  const Text file = input.Rest();

  const Text got = morvane::ProfileLookup(file, section, key, buffer);
  if (buffer > 0 && got.size() > buffer - 1) Fail("longer than the buffer allows", got, "");
  if (buffer == 0 && !got.empty()) Fail("a value from no buffer", got, "");
  if (file.find(got) == Text::npos) Fail("bytes that are not in the file", got, "");
  const Text expected = ModelLookup(file, section, key, buffer);
  if (got != expected) Fail("differs from the model", got, expected);
  return 0;
}
