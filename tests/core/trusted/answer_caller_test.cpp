// The answer a settings service gives its caller, and the rule for the
// caller's own entry, as the Linux helper and the Windows service share them.
#include "core/trusted/answer_caller.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/exceptions.h"
#include "core/trusted/profile_lines.h"
#include "core/trusted/settings_answer.h"

namespace morvane {
namespace {

// A system with the caller's account and others, each named exactly.
class FakeAccounts : public CallerAccounts {
 public:
  FakeAccounts(Text caller, std::vector<Text> others, bool unreadable = false)
      : caller_(std::move(caller)), others_(std::move(others)), unreadable_(unreadable) {}
  bool NamesCaller(const Text& name) const override { return name == caller_; }
  Text OtherClaimant(const Text& name) const override {
    if (unreadable_) throw Exception("can't be told apart from the other accounts' names");
    for (const Text& other : others_) {
      if (SameProfileName(LookupName(other), name)) return other;
    }
    return Text();
  }

 private:
  Text caller_;
  std::vector<Text> others_;
  bool unreadable_;
};

TEST(AnswerCallerTest, AnswersTheCallersOwnEntryAndTheOptionsOnly) {
  const std::string file =
      "[Options]\r\nFWsite=vpn.example.com\r\nskript=logon.tpl\r\n[user]\r\nboss=\xc2\xc3\r\njdoe=\xd9\xda\r\n";
  const std::optional<SettingsAnswer> answer =
      DecodeSettingsAnswer(AnswerCaller(file, "morvane.ini", "jdoe", FakeAccounts("jdoe", {"boss"})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->username, "jdoe");
  EXPECT_EQ(answer->password, "\xd9\xda");
  EXPECT_EQ(answer->fwsite, "vpn.example.com");
  EXPECT_EQ(answer->scriptfile, "logon.tpl");
  // No entry of the caller's: the options, and no password.
  const std::optional<SettingsAnswer> none =
      DecodeSettingsAnswer(AnswerCaller(file, "morvane.ini", "anna", FakeAccounts("anna", {"boss", "jdoe"})));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->password, "");
  EXPECT_EQ(none->fwsite, "vpn.example.com");
}

// Entries the reader finds for the caller's name but another account could
// claim: refused whole, naming the rule, never answered with another's entry.
TEST(AnswerCallerTest, RefusesAnEntryOtherAccountsCouldClaim) {
  struct Row {
    const char* comment;
    std::string file;
    Text caller;
    std::vector<Text> others;
    const char* why;
    bool unreadable = false;
  };
  const Row rows[] = {
      {"the entry is spelled in another case: another account's name",
       "[user]\nOWNER=\xc2\n",
       "owner",
       {},
       "names another account, or none, not yours"},
      {"the entry found by trimming white space",
       "[user]\n owner =\xc2\n",
       "OWNER",
       {},
       "names another account, or none, not yours"},
      {"the caller's exact entry, and an account 'Owner' the reader takes for it",
       "[user]\nowner=\xc2\n",
       "owner",
       {"Owner"},
       "could be claimed by the account 'Owner' too"},
      {"the other accounts can't be read to their end: no proof that none claims the entry",
       "[user]\nowner=\xc2\n",
       "owner",
       {},
       "can't be told apart from the other accounts' names",
       true},
  };
  for (const Row& row : rows) {
    try {
      Text answer = AnswerCaller(row.file, "C:\\m\\morvane.ini", row.caller,
                                 FakeAccounts(row.caller, row.others, row.unreadable));
      ADD_FAILURE() << row.comment << ": answered " << answer;
    } catch (const Exception& error) {
      EXPECT_NE(error.Message().find(row.why), std::string::npos) << row.comment << ": " << error.Message();
      EXPECT_NE(error.Message().find("C:\\m\\morvane.ini"), std::string::npos) << row.comment;
      EXPECT_EQ(error.Message().find('\xc2'), std::string::npos) << row.comment << ": the message holds the password";
    }
  }
}

}  // namespace
}  // namespace morvane
