// The settings helper's answer: what it holds and how it travels.
#include "core/trusted/settings_answer.h"

#include <gtest/gtest.h>

#include "core/trusted/profile.h"
#include "tests/core/profile_cases.h"

namespace morvane {
namespace {

bool operator==(const SettingsAnswer& a, const SettingsAnswer& b) {
  return a.username == b.username && a.password == b.password && a.fwsite == b.fwsite && a.scriptfile == b.scriptfile;
}

// Every settings case of the shared table survives the trip through the
// pipe unchanged, and the user's own entry is what the reader answers.
TEST(SettingsAnswerTest, AnswersTheSharedCasesAndEncodesThemLosslessly) {
  for (const testing::ProfileCase& row : testing::ProfileCases()) {
    const SettingsAnswer answer = LookUpSettings(row.file, "jdoe");
    EXPECT_EQ(answer.password, ProfileLookup(row.file, "user", "jdoe")) << row.comment;
    EXPECT_EQ(answer.scriptfile, ProfileLookup(row.file, "Options", "skript")) << row.comment;
    if (row.section == "user" && row.key == "jdoe") {
      EXPECT_EQ(answer.password, row.expected) << row.comment;
    }
    if (row.section == "Options" && row.key == "skript") {
      EXPECT_EQ(answer.scriptfile, row.expected) << row.comment;
    }
    const std::optional<SettingsAnswer> back = DecodeSettingsAnswer(EncodeSettingsAnswer(answer));
    ASSERT_TRUE(back) << row.comment;
    EXPECT_TRUE(*back == answer) << row.comment;
  }
}

TEST(SettingsAnswerTest, DecodesOnlyExactlyFourFields) {
  EXPECT_EQ(EncodeSettingsAnswer({"alice", "", "fw,1:", "t.tpl"}), "5:alice,0:,5:fw,1:,5:t.tpl,");
  EXPECT_TRUE(DecodeSettingsAnswer("5:alice,0:,5:fw,1:,5:t.tpl,"));
  const std::string too_long = std::to_string(kMaxAnswerField + 1) + ":" + std::string(kMaxAnswerField + 1, 'x');
  for (const std::string& bad : std::vector<std::string>{
           "",
           "5:alice,0:,2:fw,",                     // three fields
           "5:alice,0:,2:fw,5:t.tpl,0:,",          // five
           "5:alice,0:,2:fw,5:t.tpl",              // the last comma missing
           "5:alice,0:,2:fw,5:t.tpl,\n",           // bytes after the answer
           "6:alice,0:,2:fw,5:t.tpl,",             // a length that overruns
           "05:alice,0:,2:fw,5:t.tpl,",            // a leading zero
           "5alice,0:,2:fw,5:t.tpl,",              // no colon
           "-5:alice,0:,2:fw,5:t.tpl,",            // no number
           "99999999999999999999999:x,0:,0:,0:,",  // a length past every limit
           too_long + ",0:,0:,0:,",
       }) {
    EXPECT_FALSE(DecodeSettingsAnswer(bad)) << bad;
  }
}

}  // namespace
}  // namespace morvane
