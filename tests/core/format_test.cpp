#include "core/format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "core/exceptions.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

struct FormatCase {
  const char* line;
  std::vector<Text> args;
  Text expected;  // the formatted line, or the whole error message
  bool fails = false;
};

const std::vector<Text> kLine2 = {"fw.example.com", "jdoe", "s3cret"};
const std::vector<Text> kLine4 = {"s3cret", "jdoe"};

const FormatCase kCases[] = {
    // Plain text and "%%".
    {"connect now", kLine2, "connect now"},
    {"100%% sure %%s", kLine2, "100% sure %s"},
    {"", kLine2, ""},
    // Plain directives take the arguments in turn; case of the type is free.
    {"%s %s %s", kLine2, "fw.example.com jdoe s3cret"},
    {"%S-%s", kLine2, "fw.example.com-jdoe"},
    {"%1:s %0:s", kLine4, "jdoe s3cret"},
    // An index sets the counter for the plain directives after it.
    {"%1:s %s", kLine2, "jdoe s3cret"},
    {"%2:s %0:s %s", kLine2, "s3cret fw.example.com jdoe"},
    {"%5:1:s", kLine2, "jdoe"},              // the last index prefix counts
    {"%:s", kLine2, "fw.example.com"},       // ":" alone is index 0
    // Width, "-", precision.
    {"[%8s]", kLine4, "[  s3cret]"},
    {"[%-8s]", kLine4, "[s3cret  ]"},
    {"[%07s]", kLine4, "[ s3cret]"},         // a leading 0 is only a digit
    {"[%.3s]", kLine4, "[s3c]"},
    {"[%.s]", kLine4, "[]"},                 // "." alone is precision 0
    {"[%6.2s]", kLine4, "[    s3]"},
    {"[%-1:6s]", kLine4, "[  jdoe]"},        // "-" before an index is forgotten
    {"[%1:-6s]", kLine4, "[jdoe  ]"},
    {"[%2s]", kLine4, "[s3cret]"},           // width below the length
    {"[%4294967295s]", kLine4, "[s3cret]"},  // wraps to -1: no padding
    {"[%.4294967295s]", kLine4, "[s3cret]"}, // wraps to -1: no limit
    // "*" takes an argument as the number 0.
    {"[%*s]", kLine4, "[jdoe]"},
    {"[%.*s]", kLine4, "[]"},                 // precision 0 from "*"
    {"[%*.*s]", kLine2, "[]"},
    // Empty arguments give only their padding.
    {"[%3s][%s]", {"", ""}, "[   ][]"},
    // Argument text is inserted unchanged.
    {"%s", {"50%s \"q\" 'x'"}, "50%s \"q\" 'x'"},
    // Cut-off directives end the output without an error.
    {"abc%", kLine2, "abc"},
    {"abc%5", kLine2, "abc"},
    {"abc%-", kLine2, "abc"},
    {"abc%1:", kLine2, "abc"},
    {"abc%.", kLine2, "abc"},
    {"abc%3.2", kLine2, "abc"},
    {"abc%*", kLine2, "abc"},
    // Ctrl-Z and other bytes pass unchanged.
    {"\x1a", kLine2, "\x1a"},
    // Errors: the argument check comes first.
    {"%s %s %s %s", kLine2, "Kein Argument für Format '%s'", true},
    {"%2:s", kLine4, "Kein Argument für Format '%2:s'", true},
    {"%4294967295:s", kLine4, "Kein Argument für Format '%4294967295:s'", true},
    {"%d", kLine2, "Format '%d' ungültig oder nicht kompatibel mit Argument", true},
    {"%x", kLine2, "Format '%x' ungültig oder nicht kompatibel mit Argument", true},
    {"%-5.3q", kLine2, "Format '%-5.3q' ungültig oder nicht kompatibel mit Argument", true},
    {"%5:q", kLine2, "Kein Argument für Format '%5:q'", true},
    {"%*.*d", kLine2, "Format '%*.*d' ungültig oder nicht kompatibel mit Argument", true},
    {"%*.*.s", kLine2, "Format '%*.*.' ungültig oder nicht kompatibel mit Argument", true},
    {"%*.*s", kLine4, "Kein Argument für Format '%*.*s'", true},   // both "*" used up the arguments
    {"%1:*s", kLine4, "Kein Argument für Format '%1:*s'", true},
    {"%--5s", kLine2, "Format '%--' ungültig oder nicht kompatibel mit Argument", true},
};

TEST(FormatTest, Table) {
  for (const FormatCase& row : kCases) {
    SCOPED_TRACE(::testing::Message() << "line: " << row.line);
    if (row.fails) {
      try {
        Text got = Format(row.line, row.args);
        ADD_FAILURE() << "no error, got: " << got;
      } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), row.expected);
      }
    } else {
      EXPECT_EQ(Format(row.line, row.args), row.expected);
    }
  }
}

TEST(FormatTest, QuotedDirectiveIsCutTo31BytesOfWholeCharacters) {
  const Text zeros(40, '0');
  struct Row {
    Text line;
    Text quoted;
  } rows[] = {
      {"%" + zeros + "d", "%" + zeros.substr(0, 30)},
      {"%" + zeros.substr(0, 29) + "d", "%" + zeros.substr(0, 29) + "d"},
      // Only the type can be a non-ASCII byte: an é whose first byte is the
      // type, as the 31st byte or anywhere, goes whole.
      {"%" + zeros.substr(0, 29) + "\xC3\xA9" "d", "%" + zeros.substr(0, 29)},
      {"%\xC3\xA9", "%"},  // a type byte that starts a character is dropped too
  };
  for (const Row& row : rows) {
    try {
      Format(row.line, kLine2);
      ADD_FAILURE() << "no error for " << row.line;
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), "Format '" + row.quoted + "' ungültig oder nicht kompatibel mit Argument")
          << "line: " << row.line;
    }
  }
}

TEST(FormatTest, BytesAfterZeroAreFormatted) {
  const std::string line("%s\0%s", 5);
  EXPECT_EQ(Format(line, kLine4), std::string("s3cret\0jdoe", 11));
}

TEST(FormatTest, WidthTooLargeToAllocateIsAnOutOfMemoryError) {
  // 2^31 - 1 spaces, a second time in one line: beyond what a string can hold
  // on 32-bit builds, and beyond a sane allocation anywhere.
  if (sizeof(void*) > 4) GTEST_SKIP() << "needs an address space that can't hold the padding";
  EXPECT_THROW(Format("%2147483647s%2147483647s", kLine4), EOutOfMemory);
}

#if !defined(_WIN32)
// A 64-bit build can usually allocate 2 GiB of padding, so the failure is made
// real by a child process whose address space is capped below that.
[[noreturn]] void FormatHugeWidthUnderAddressSpaceCap() {
  const rlim_t cap = rlim_t{1} << 30;
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  try {
    Format("%2147483647s", kLine4);
  } catch (const EOutOfMemory&) {
    std::_Exit(0);
  }
  std::_Exit(1);
}

TEST(FormatTest, WidthBeyondTheMemoryLimitIsAnOutOfMemoryError) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the cap leaves";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FormatHugeWidthUnderAddressSpaceCap(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(FitUtf8Test, KeepsWholeCharacters) {
  struct Row {
    const char* text;
    std::size_t max;
    std::size_t expected;
  } rows[] = {
      {"abc", 31, 3},
      {"abcdef", 3, 3},
      {"ab\xC3\xA9x", 3, 2},          // cut inside é: drop it
      {"ab\xC3\xA9x", 4, 4},          // é whole
      {"a\xE2\x82\xAC", 3, 1},        // three-byte € cut after two bytes
      {"a\xF0\x9F\x98\x80z", 4, 1},   // four-byte character cut after three
      {"ab\x80\x80\x80\x80x", 4, 4},  // not UTF-8: cut where asked
      {"ab\xC3", 31, 2},             // a text that itself ends inside a character
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FitUtf8(row.text, row.max), row.expected) << "text: " << row.text << " max " << row.max;
  }
}

}  // namespace
}  // namespace morvane
