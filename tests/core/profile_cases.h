#pragma once

// Settings files, the looked-up section and key, and what the Windows
// profile functions answer with an empty default and a 2048-byte buffer.
// Our own reader is tested on this table, and the Windows build runs the
// same table through GetPrivateProfileStringA.

#include <cstddef>
#include <string>
#include <vector>

namespace morvane::testing {

struct ProfileCase {
  const char* comment;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;
  // Where Wine's GetPrivateProfileStringA answers otherwise than Windows:
  // Wine's answer, and why it differs. Our reader answers `expected`.
  const char* wine_expected = nullptr;
  const char* wine_note = nullptr;
};

inline std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// ASCII `text` as UTF-16LE after its byte-order mark.
inline std::string Utf16Le(const std::string& text) {
  std::string bytes = "\xFF\xFE";
  for (char c : text) bytes += {c, '\0'};
  return bytes;
}

inline const std::vector<ProfileCase>& ProfileCases() {
  static const std::vector<ProfileCase> cases = {
      {"plain entry", "[user]\njdoe=secret\n", "user", "jdoe", "secret"},
      {"CR LF lines", "[Options]\r\nFWsite=fw\r\nskript=t.tpl\r\n", "Options", "skript", "t.tpl"},
      {"CR-only lines", "[user]\rjdoe=cr\r", "user", "jdoe", "cr"},
      {"no line end at the end", "[user]\njdoe=last", "user", "jdoe", "last"},
      {"names ignore case", "[USER]\nJDoe=x\n", "user", "jdoe", "x"},
      {"white space around names and value", "  [user]  \r\n \t jdoe \t=   two  words \t \r\n", "user", "jdoe",
       "two  words"},
      {"looked-up names are trimmed", "[user]\njdoe=x\n", " user ", "\tjdoe ", "x"},
      {"double quotes unwrapped", "[user]\njdoe=\"  quoted  \"\n", "user", "jdoe", "  quoted  "},
      {"single quotes unwrapped", "[user]\njdoe='x'\n", "user", "jdoe", "x"},
      {"mismatched quotes kept", "[user]\njdoe=\"x'\n", "user", "jdoe", "\"x'"},
      {"one quote alone kept", "[user]\njdoe=\"\n", "user", "jdoe", "\""},
      {"empty quotes", "[user]\njdoe=\"\"\n", "user", "jdoe", ""},
      {"only the outer pair goes", "[user]\njdoe=\"a\"b\"\n", "user", "jdoe", "a\"b"},
      {"quote inside kept", "[user]\njdoe=a\"b\n", "user", "jdoe", "a\"b"},
      {"first key wins", "[user]\njdoe=1\njdoe=2\n", "user", "jdoe", "1"},
      {"first section of a name wins", "[user]\nother=1\n[user]\njdoe=2\n", "user", "jdoe", ""},
      {"key without = answers the default", "[user]\njdoe\njdoe=later\n", "user", "jdoe", ""},
      {"comment line", "[user]\n;jdoe=commented\njdoe=real\n", "user", "jdoe", "real"},
      {"commented section", ";[user]\n[Options]\njdoe=x\n", "user", "jdoe", ""},
      {"missing key", "[user]\nother=1\n", "user", "jdoe", ""},
      {"missing section", "[Options]\njdoe=1\n", "user", "jdoe", ""},
      {"key before any section", "jdoe=x\n[user]\n", "user", "jdoe", ""},
      // The lines above the first header form the section "", so a header
      // with an empty name never counts.
      {"keys above the first header are the section \"\"", "jdoe=x\n[user]\njdoe=y\n", "", "jdoe", "x"},
      {"section \"\" ends at the first header", "[user]\njdoe=y\n", "", "jdoe", ""},
      {"an empty-named header is not the section \"\"", "[user]\nanna=a\n[]\njdoe=x\n", "", "jdoe", ""},
      {"nor after keys above the first header", "anna=a\n[ ]\njdoe=x\n", " ", "jdoe", ""},
      {"an empty-named header ends the section \"\"", "[]\njdoe=x\n", "", "jdoe", ""},
      {"section without ]", "[user\njdoe=x\n", "user", "jdoe", ""},
      {"text after ] ignored", "[user] trailing\njdoe=x\n", "user", "jdoe", "x"},
      // Windows trims the name between the brackets (Wine's conformance test
      // reads "[ section1 ]" back as "section1").
      {"white space inside brackets is dropped", "[ user ]\njdoe=x\n", "user", "jdoe", "x"},
      {"white space inside a name stays", "[us er]\njdoe=x\n", "user", "jdoe", ""},
      {"empty value", "[user]\njdoe=\n", "user", "jdoe", ""},
      {"= inside the value", "[user]\njdoe=a=b\n", "user", "jdoe", "a=b"},
      {"value ends at a zero byte", std::string("[user]\njdoe=ab\0cd\n", 18), "user", "jdoe", "ab"},
      {"CR inside a line with LF ends stays", "[user]\njdoe=a\rb\n", "user", "jdoe", "a\rb", "a",
       "Wine 8 ends a line at every CR; older Wine, like our reader, only when no LF follows. Not seen on "
       "Windows here: profile_differential --windows settles it there"},
      {"Ctrl-Z is white space", "[user]\njdoe=x\x1a\n", "user", "jdoe", "x"},
      {"high bytes pass unchanged", "[user]\njdoe=\xC3\xA4\xAA\xFF\xE9\n", "user", "jdoe", "\xC3\xA4\xAA\xFF\xE9"},
      {"scrambled password", "[user]\njdoe=\xD9\x99\xC9\xD8\xCF\xDE\n", "user", "jdoe", "\xD9\x99\xC9\xD8\xCF\xDE"},
      // Windows reads no UTF-8 byte-order mark: it stays part of line 1 and
      // so loses a section there. Wine reads the file as UTF-8 instead.
      {"UTF-8 byte-order mark hides a section on line 1", "\xEF\xBB\xBF[user]\njdoe=x\n", "user", "jdoe", "",
       "x", "Wine takes a UTF-8 byte-order mark as one; Windows does not"},
      {"UTF-8 byte-order mark on a line of its own", "\xEF\xBB\xBF\n[user]\njdoe=\xC3\xA4\n", "user", "jdoe",
       "\xC3\xA4", "\xE4", "Wine decodes a file with a UTF-8 byte-order mark and answers in the ANSI code page"},
      // A UTF-16LE byte-order mark makes the file text, answered in the ANSI
      // code page; names, values and line ends are those of the text.
      {"UTF-16LE file", Utf16Le("[user]\r\njdoe= x \r\n"), "user", "jdoe", "x"},
      {"UTF-16LE file with LF and CR-only lines", Utf16Le("[Options]\nskript=a\r[user]\rjdoe='q'\r"), "user",
       "jdoe", "q"},
      {"UTF-16LE file: a zero character ends the value", Utf16Le(std::string("[user]\njdoe=ab\0cd\n", 17)), "user",
       "jdoe", "ab"},
      {"no-break space is no white space", "[user]\njdoe=\xA0x\xA0\n", "user", "jdoe", "\xA0x\xA0"},
      {"bytes Windows-1252 leaves undefined pass", "[user]\njdoe=\x81\x8D\x8F\x90\x9D\n", "user", "jdoe",
       "\x81\x8D\x8F\x90\x9D"},
      // An empty user name is looked up as such; Windows' wide profile
      // functions answer it from an entry without a name.
      {"empty key finds the entry without a name", "[user]\njdoe=y\n=x\n", "user", "", "x"},
      {"empty key with no such entry", "[user]\njdoe=y\n", "user", "", ""},
      {"value cut at 2047 bytes", "[user]\njdoe=" + Repeat('v', 3000) + "\n", "user", "jdoe", Repeat('v', 2047)},
      {"quoted value that fits", "[user]\njdoe=\"" + Repeat('q', 2046) + "\"\n", "user", "jdoe", Repeat('q', 2046)},
      {"quoted value one past the buffer loses a byte", "[user]\njdoe=\"" + Repeat('q', 2047) + "\"\n", "user",
       "jdoe", Repeat('q', 2046)},
      {"quoted value beyond the buffer", "[user]\njdoe=\"" + Repeat('q', 2048) + "\"\n", "user", "jdoe",
       Repeat('q', 2047)},
  };
  return cases;
}

}  // namespace morvane::testing
