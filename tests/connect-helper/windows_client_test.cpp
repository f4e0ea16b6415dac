#include "connect-helper/windows_client.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane::connect {
namespace {

TEST(WindowsLogonData, SiteOnLineTwoUserAndPasswordOnLineFour) {
  struct Row {
    const char* script;
    const char* site;
    const char* user;
    const char* password;
  } rows[] = {
      // As the launcher writes it: CR LF, whatever lines 1 and 3 hold.
      {"@goto morvane\r\nvpn.example.com\r\ndata\r\njdoe|geheim\r\n:morvane\r\n", "vpn.example.com", "jdoe", "geheim"},
      // The first bar ends the user; the password keeps every byte of the
      // rest, bars, quotes, percent signs, a label's colon and spaces too.
      {"1\nsite\n3\nj doe|a|b\" %0 :morvane \n", "site", "j doe", "a|b\" %0 :morvane "},
      // Bytes of the code page pass unchanged.
      {"1\nsite\n3\njdoe|M\xFCller\x80\xE9\xDF\r\n", "site", "jdoe", "M\xFCller\x80\xE9\xDF"},
      // No password stored: empty, for the helper to say so.
      {"1\nsite\n3\njdoe|\r\n", "site", "jdoe", ""},
      // A fourth line without its line end still counts.
      {"1\nsite\n3\njdoe|x", "site", "jdoe", "x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    const LogonData data = ParseLogonData(row.script);
    EXPECT_EQ(data.site, row.site);
    EXPECT_EQ(data.user, row.user);
    EXPECT_EQ(data.password, row.password);
  }
}

TEST(WindowsLogonData, ScriptsOfAnotherLayoutAreRefused) {
  struct Row {
    const char* script;
    const char* message_part;
  } rows[] = {
      {"", "has 0 line(s)"},
      {"1\nsite\n3\n", "has 3 line(s)"},
      {"1\nsite\n3\njdoe geheim\n", "holds no '|'"},
      {"1\n\n3\njdoe|geheim\n", "no usable site"},
      {"1\nsi\tte\n3\njdoe|geheim\n", "no usable site"},
      {"1\nsite\n3\n|geheim\n", "no usable user name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    try {
      ParseLogonData(row.script);
      ADD_FAILURE() << "not refused";
    } catch (const Refusal& refused) {
      EXPECT_NE(std::string(refused.what()).find(row.message_part), std::string::npos) << refused.what();
    }
  }
  // A password the client would cut: refused in the Linux helper's words.
  try {
    ParseLogonData("1\nsite\n3\njdoe|" + std::string(1023, 'p') + "\r\n");
    ADD_FAILURE() << "a password of 1023 bytes is taken";
  } catch (const Refusal& refused) {
    EXPECT_STREQ(refused.what(), LongPasswordRefusal().what());
  }
  EXPECT_EQ(ParseLogonData("1\nsite\n3\njdoe|" + std::string(1022, 'p') + "\r\n").password, std::string(1022, 'p'));
  EXPECT_FALSE(HasDataLines("1\n2\n3\n4"));
  EXPECT_TRUE(HasDataLines("1\n2\n3\n4\n"));
}

// What CommandLineToArgvW and the C run time read back as the argument
// itself.
TEST(WindowsCommandLine, ArgumentsAreQuotedToComeBackUnchanged) {
  struct Row {
    const char* argument;
    const char* quoted;
  } rows[] = {
      {"jdoe", "jdoe"},
      {"", "\"\""},
      {"John Smith", "\"John Smith\""},
      {"a&b%c^d(e)", "a&b%c^d(e)"},  // no shell reads it
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"dir\\ end\\", "\"dir\\ end\\\\\""},  // a trailing backslash before the closing quote doubles
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},    // backslashes before a quote double, the quote escaped
      {"C:\\x\\y", "C:\\x\\y"},              // elsewhere they stay as they are
  };
  for (const Row& row : rows) {
    EXPECT_EQ(QuoteArgument(row.argument), row.quoted) << row.argument;
  }
}

TEST(WindowsCommandLine, FixedOptionsTheUserAndTheSiteNeverThePassword) {
  const LogonData data{"vpn.example.com", "John Smith", "geheim"};
  const std::string line = ClientCommandLine("C:\\Program Files\\OpenConnect\\openconnect.exe", data);
  EXPECT_EQ(line,
            "\"C:\\Program Files\\OpenConnect\\openconnect.exe\" --non-inter --passwd-on-stdin "
            "\"--user=John Smith\" -- vpn.example.com");
}

}  // namespace
}  // namespace morvane::connect
