#include "core/trusted/shown.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

TEST(Shown, ShowsWhatATerminalOrTheJournalWouldTakeForMore) {
  struct Row {
    std::string bytes;
    std::string shown;
  } rows[] = {
      {"plain text, 100% \\ ASCII", "plain text, 100% \\ ASCII"},
      {"M\xc3\xbcller \xe2\x82\xac", "M\xc3\xbcller \xe2\x82\xac"},                      // UTF-8 letters
      {"\x1b[2K\r/etc/morvane.ini: no findings", "\\x1b[2K\\x0d/etc/morvane.ini: no findings"},  // ESC, CR
      {"office\nrefused 'root'", "office\\x0arefused 'root'"},  // a forged second entry
      {"caf\xe9", "caf\\xe9"},                                  // Windows-1252: blob data in the journal
      {"\xc2\x9b""2J", "\\xc2\\x9b2J"},                          // U+009B, the C1 CSI
      {"a\xe2\x80\xae" "b", "a\\xe2\\x80\\xaeb"},                  // U+202E, right-to-left override
      {"\xc0\xaf", "\\xc0\\xaf"},                                // an overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                      // a surrogate
      {"\xe2\x82", "\\xe2\\x82"},                                // cut short
      {"\x7f\t", "\\x7f\\x09"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Shown(row.bytes), row.shown) << row.bytes;
    EXPECT_EQ(Shown(row.shown), row.shown) << "shown again: " << row.shown;
  }
  EXPECT_EQ(Shown("abcdef", 3), "abc...");
  EXPECT_EQ(Shown("ab\xc3\xbc", 3), "ab\\xc3...");
}

}  // namespace
}  // namespace morvane
