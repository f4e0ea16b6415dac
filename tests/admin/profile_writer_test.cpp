/*
 * Checks ProfileSetString, which takes a whole settings file as text and returns it with one entry
 * set, against ProfileLookup, the reader that must find that entry again. A table fixes the exact
 * bytes written, and the reader's own table and 20000 small random files look for places where the
 * two disagree about sections and entries. The last test covers what must be refused with
 * EProfileWrite, and the longest value that still fits.
 */
#include "admin/profile_writer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "core/trusted/profile.h"
#include "core/trusted/profile_lines.h"
#include "tests/core/profile_cases.h"

namespace morvane::admin {
namespace {

struct WriteCase {
  const char* what;
  std::string before;
  const char* key;
  std::string value;
  std::string after;
};

// Every row sets an entry of [user]; each expectation spells out the whole
// file, so any byte changed elsewhere fails the row.
const WriteCase kWriteCases[] = {
    {"CR LF file, existing entry replaced, neighbours and comments kept",
     "; passwords\r\n[Options]\r\nFWsite=vpn\r\n\r\n[user]\r\njdoe=old\r\n; anna left\r\nbob=b\r\n", "jdoe", "new",
     "; passwords\r\n[Options]\r\nFWsite=vpn\r\n\r\n[user]\r\njdoe=new\r\n; anna left\r\nbob=b\r\n"},
    {"LF file, new entry goes after the section's last line, before the blank line",
     "[user]\njdoe=j\n;bob is next\n\n[Options]\nskript=a.tpl\n", "anna", "a",
     "[user]\njdoe=j\n;bob is next\nanna=a\n\n[Options]\nskript=a.tpl\n"},
    {"missing section is appended after a blank line, in the file's style", "[Options]\nFWsite=vpn\n", "jdoe", "x",
     "[Options]\nFWsite=vpn\n\n[user]\njdoe=x\n"},
    {"an entry only in a later duplicate section is invisible, so the first section gets it",
     "[user]\r\nanna=a\r\n[Options]\r\n[user]\r\njdoe=old\r\n", "jdoe", "new",
     "[user]\r\nanna=a\r\njdoe=new\r\n[Options]\r\n[user]\r\njdoe=old\r\n"},
    {"the first of two entries is the one read", "[user]\njdoe=one\njdoe=two\n", "jdoe", "x",
     "[user]\njdoe=x\njdoe=two\n"},
    {"no final line end: replaced in place", "[user]\r\njdoe=old", "jdoe", "new", "[user]\r\njdoe=new"},
    {"no final line end: added without one either", "[user]\r\nanna=a", "jdoe", "j", "[user]\r\nanna=a\r\njdoe=j"},
    {"no final line end: new section", "[Options]\nFWsite=vpn", "jdoe", "j", "[Options]\nFWsite=vpn\n\n[user]\njdoe=j"},
    {"empty file gets CR LF", "", "jdoe", "j", "[user]\r\njdoe=j\r\n"},
    {"names match without case; spacing around '=' kept, trailing space dropped", "[USER]\n  JDoe = old  \n", "jdoe",
     "new", "[USER]\n  JDoe = new\n"},
    {"a key without '=' gets one", "[user]\njdoe\n", "jdoe", "x", "[user]\njdoe=x\n"},
    {"CR-only line ends", "[user]\ranna=a\r", "jdoe", "j", "[user]\ranna=a\rjdoe=j\r"},
    {"byte-order mark stays and hides the section on its line, as Windows reads it",
     "\xEF\xBB\xBF[user]\njdoe=old\n", "jdoe", "new", "\xEF\xBB\xBF[user]\njdoe=old\n\n[user]\njdoe=new\n"},
    {"byte-order mark on a line of its own", "\xEF\xBB\xBF\n[user]\njdoe=old\n", "jdoe", "new",
     "\xEF\xBB\xBF\n[user]\njdoe=new\n"},
    {"white space inside the brackets", "[ user ]\njdoe=old\n", "jdoe", "new", "[ user ]\njdoe=new\n"},
    {"a value with space at its end is quoted", "[user]\n", "jdoe", "pw ", "[user]\njdoe=\"pw \"\n"},
    {"a value in quotes gets another pair", "[user]\n", "jdoe", "'pw'", "[user]\njdoe=\"'pw'\"\n"},
    {"scrambled bytes are written as they are", "[user]\n", "jdoe", "\xCD\xCF\xC2", "[user]\njdoe=\xCD\xCF\xC2\n"},
    {"a UTF-16LE file stays UTF-16LE", testing::Utf16Le("[user]\r\njdoe=old\r\n"), "jdoe", "n\xC3\xA9w",
     testing::Utf16Le("[user]\r\njdoe=n") + std::string("\xE9\0", 2) + testing::Utf16Le("w\r\n").substr(2)},
};

TEST(ProfileWriterTest, ChangesOnlyTheEntryTheReaderReads) {
  for (const WriteCase& row : kWriteCases) {
    // The last argument is the line end for a file that shows none: the empty file becomes [user]
    // CR LF jdoe=j CR LF, while a file with LF or CR lines gets its new lines in its own style.
    const Text after = ProfileSetString(row.before, "user", row.key, row.value, "\r\n");
    EXPECT_EQ(after, row.after) << row.what;
    EXPECT_EQ(ProfileLookup(after, "user", row.key), row.value) << row.what;
  }
}

// The writer finds entries by its own reading of the lines; on every file of
// the reader's own table it must change the entry the reader answers from.
TEST(ProfileWriterTest, FindsTheReadersEntryInEveryFileOfTheReadersTable) {
  // Text of white space alone becomes empty: find_first_not_of then returns npos, so the first
  // erase clears the string, and in the second npos + 1 wraps to 0, which is a valid start in an
  // empty string.
  auto trim = [](std::string s) {
    const char* space = " \t\r\n\v\f\x1a";
    s.erase(0, s.find_first_not_of(space));
    s.erase(s.find_last_not_of(space) + 1);
    return s;
  };
  for (const testing::ProfileCase& row : testing::ProfileCases()) {
    // Trimmed because the writer refuses a name with space around it, as it does " jdoe" further
    // down.
    const std::string section = trim(row.section);
    const std::string key = trim(row.key);
    try {
      // A try of its own, so that only a refused name skips the row; once both names pass, an
      // EProfileWrite from the write itself is a failure.
      CheckProfileName(section);
      CheckProfileName(key);
    } catch (const EProfileWrite&) {
      continue;  // a name the writer refuses outright
    }
    try {
      EXPECT_EQ(ProfileLookup(ProfileSetString(row.file, section, key, "written"), section, key), "written")
          << row.comment;
    } catch (const EProfileWrite& error) {
      ADD_FAILURE() << row.comment << ": " << error.Message();
    }
  }
}

// Small files from the characters that matter to the reader: setting one
// entry must give its value back and change no other answer of the reader.
TEST(ProfileWriterTest, RandomFilesKeepEveryOtherAnswer) {
  // The letters are just those of the names below, some in both cases, so that random text can
  // form a matching section or key. The byte-order mark's three bytes are drawn one by one and so
  // can also turn up incomplete or in mid-line.
  const std::string alphabet = "[]=; \t\r\n\x1a\"'ukaUK\xEF\xBB\xBF";
  const char* names[] = {"u", "k", "a", "uk", "ka"};
  // The standard fixes the numbers mt19937 gives for a seed, so each run tries the same files and
  // a failure can be repeated.
  std::mt19937 random(20261215);
  for (int round = 0; round < 20000; ++round) {
    std::string file;
    for (std::size_t n = random() % 24; n > 0; --n) file += alphabet[random() % alphabet.size()];
    const char* section = names[random() % std::size(names)];
    const char* key = names[random() % std::size(names)];
    Text after;
    try {
      after = ProfileSetString(file, section, key, "v");
    } catch (const EProfileWrite& error) {
      ADD_FAILURE() << "file: " << ::testing::PrintToString(file) << " [" << section << "] " << key << ": "
                    << error.Message();
      continue;
    }
    for (const char* other_section : names) {
      for (const char* other_key : names) {
        // The entry just set is the one answer allowed to change; the other pairs of names must
        // read as before, found or not.
        if (SameProfileName(other_section, section) && SameProfileName(other_key, key)) continue;
        EXPECT_EQ(ProfileLookup(after, other_section, other_key), ProfileLookup(file, other_section, other_key))
            << "file: " << ::testing::PrintToString(file) << " [" << section << "] " << key << " changed ["
            << other_section << "] " << other_key;
      }
    }
  }
}

TEST(ProfileWriterTest, RefusesWhatTheReaderCouldNotGiveBack) {
  struct Row {
    const char* key;
    std::string value;
  };
  // A bad value comes with a good key and a bad key with a good value, so each row has one ground
  // for refusal. The explicit length 5 keeps the zero byte inside its string; without it the
  // constructor would stop after "ze".
  const Row rows[] = {
      {"jdoe", "line\nend"},
      {"jdoe", "car\rriage"},
      {"jdoe", std::string("ze\0ro", 5)},
      {"jdoe", std::string(kProfileBufferSize, 'x')},  // one byte more than is read
      {"", "x"},
      {" jdoe", "x"},
      {"a=b", "x"},
      {"[jdoe]", "x"},
      {";jdoe", "x"},
  };
  for (const Row& row : rows) {
    EXPECT_THROW(ProfileSetString("[user]\n", "user", row.key, row.value), EProfileWrite)
        << "key '" << row.key << "', value of " << row.value.size() << " bytes";
  }
  // A UTF-16 file holds text, not scrambled bytes, and a broken one can't
  // be changed in one entry alone.
  EXPECT_THROW(ProfileSetString(testing::Utf16Le("[user]\n"), "user", "jdoe", "\xCD\xCF"), EProfileWrite);
  // The two bytes added are D800 in little-endian order, a high surrogate with no low one after
  // it, so the text isn't valid UTF-16.
  EXPECT_THROW(ProfileSetString(testing::Utf16Le("[user]\n") + std::string("\0\xD8", 2), "user", "jdoe", "x"), EProfileWrite);
  // One byte shorter than the value refused above, this one must come back whole; together they
  // pin the limit from both sides.
  EXPECT_EQ(
      ProfileLookup(ProfileSetString("", "user", "jdoe", std::string(kProfileBufferSize - 1, 'x')), "user", "jdoe")
          .size(),
      kProfileBufferSize - 1);
}

}  // namespace
}  // namespace morvane::admin
