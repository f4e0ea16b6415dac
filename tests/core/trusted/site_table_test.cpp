/*
 * Checks the parser of the site table and the rules for names that reach a command line.
 * ParseSiteTable turns text into Site records, and FindSite then looks a name up in that list, so
 * a lookup needs a parsed table first. A line that breaks a rule ends the parse with a
 * SiteTableError, which carries the line number and the detail apart from the joined message. The
 * second argument of ParseSiteTable is the label put before the line number in messages; the table
 * itself comes in as text, so these tests need no file.
 */
#include "core/trusted/site_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace morvane {
namespace {

using morvane::testing::MessageOf;

TEST(SiteTableNames, SiteAndUserNamesAreWordsNoClientCanReadAsOptions) {
  struct Row {
    const char* value;
    bool site_ok;
    bool user_ok;
  } rows[] = {
      {"vpn.example.com", true, true},
      {"jdoe", true, true},
      {"j.doe_2@example.com", false, true},  // '@' only in a user name
      {"-x", false, false},                  // an option
      {"--script=/tmp/x", false, false},
      {".hidden", false, true},  // a site name starting with a dot
      {"", false, false},
      {"a b", false, false},  // a space would be two words
      {"a\nb", false, false},
      {"a/b", false, false},
      {"a=b", false, false},
      {"\xc3\xa9t\xc3\xa9", false, false},  // non-ASCII
      {"a;b", false, false},
  };
  for (const Row& row : rows) {
    // MessageOf gives an empty text when the call throws nothing, so empty() means the name was
    // accepted.
    EXPECT_EQ(MessageOf([&] { CheckSiteName(row.value); }).empty(), row.site_ok) << "site: " << row.value;
    EXPECT_EQ(MessageOf([&] { CheckUserName(row.value); }).empty(), row.user_ok) << "user: " << row.value;
  }
  // Both sides of the limit: kMaxNameLength characters pass, one more is refused. The expected
  // message spells the limit out as 64, so a change of the constant must change that text too.
  const std::string longest(kMaxNameLength, 'a');
  EXPECT_EQ(MessageOf([&] { CheckUserName(longest); }), "");
  EXPECT_EQ(MessageOf([&] { CheckUserName(longest + "a"); }),
            "the user name '" + std::string(kMaxNameLength + 1, 'a') +
                "' is refused: the user name must be 1 to 64 letters, digits or the characters '.', '_', '@' and "
                "'-', not starting with '-'.");
  // A control sequence in an argument is shown, never replayed on a terminal.
  EXPECT_EQ(MessageOf([] { CheckUserName("\033]0;x\007"); }),
            "the user name '\\x1b]0;x\\x07' is refused: the user name must be 1 to 64 letters, digits or the "
            "characters '.', '_', '@' and '-', not starting with '-'.");
}

TEST(SiteTable, ReadsTheAdministratorsLines) {
  const std::vector<Site> sites = ParseSiteTable(
      "# name  url  certificate  options\n"
      "\n"
      "office https://vpn.example.com/ pin-sha256:AbC+/0= cafile=/etc/morvane/ca.pem no-dtls\r\n"
      "  lab\thttps://10.0.0.1:4443/group -\n"
      "old https://old.example.com sha1:0123abcd",
      "/etc/morvane/sites");
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[0].name, "office");
  EXPECT_EQ(sites[0].url, "https://vpn.example.com/");
  EXPECT_EQ(sites[0].server_cert, "pin-sha256:AbC+/0=");
  EXPECT_EQ(sites[0].ca_file, "/etc/morvane/ca.pem");
  EXPECT_FALSE(sites[0].dtls);
  EXPECT_EQ(sites[0].line, 3u);
  EXPECT_EQ(sites[1].url, "https://10.0.0.1:4443/group");
  // A '-' in the certificate field is stored as an empty pin.
  EXPECT_EQ(sites[1].server_cert, "");
  EXPECT_TRUE(sites[1].dtls);
  ASSERT_NE(FindSite(sites, "lab"), nullptr);
  EXPECT_EQ(FindSite(sites, "lab")->name, "lab");
  // Names are matched with their case, so 'Lab' doesn't find 'lab'.
  EXPECT_EQ(FindSite(sites, "Lab"), nullptr);
  EXPECT_EQ(SiteMissing("Lab", "/etc/morvane/sites"), "the site 'Lab' is not in /etc/morvane/sites");
}

TEST(SiteTable, RefusesALineItCantReadWholly) {
  struct Row {
    const char* line;
    const char* why;
  } rows[] = {
      {"office https://vpn.example.com/", "too few fields"},
      {"office http://vpn.example.com/ -", "'http://vpn.example.com/' is no https:// URL"},
      {"office https:///x -", "is no https:// URL"},
      {"office https://a\"b/ -", "is no https:// URL"},
      {"office https://vpn.example.com/ vpn.example.com", "is neither a certificate pin nor '-'"},
      {"office https://vpn.example.com/ pin-sha256:a$b", "is neither a certificate pin nor '-'"},
      {"office https://vpn.example.com/ sha256:xyz", "is neither a certificate pin nor '-'"},
      {"office https://vpn.example.com/ - --script=/tmp/x", "'--script=/tmp/x' is no option here"},
      {"office https://vpn.example.com/ - cafile=ca.pem", "'cafile=ca.pem' is no option here"},
      {"office https://vpn.example.com/ - no-dtls no-dtls", "'no-dtls' is no option here (or is given twice)"},
      {"-office https://vpn.example.com/ -", "the site name '-office' is refused"},
  };
  for (const Row& row : rows) {
    try {
      ParseSiteTable(std::string("# first\n") + row.line, "S");
      ADD_FAILURE() << row.line << ": accepted";
    } catch (const SiteTableError& error) {
      // check shows the line and the detail; the helper the whole message.
      EXPECT_EQ(error.Line(), 2u) << row.line;
      EXPECT_EQ(error.Message(), "S:2: " + error.Detail()) << row.line;
      EXPECT_NE(error.Detail().find(row.why), std::string::npos) << row.line << ": " << error.Detail();
    }
  }
  // Each line is valid alone; the clash is reported at the second one, even though the URLs
  // differ.
  EXPECT_NE(MessageOf([] {
              ParseSiteTable("a https://x/ -\na https://y/ -\n", "S");
            }).find("S:2: the site 'a' is named a second time"),
            std::string::npos);
}

}  // namespace
}  // namespace morvane
