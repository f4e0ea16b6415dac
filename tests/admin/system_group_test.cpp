#include "admin/system_group.h"

#include <gtest/gtest.h>

namespace morvane::admin {
namespace {

TEST(SystemGroupTest, HighestSystemGidFromLoginDefs) {
  struct Case {
    const char* login_defs;
    unsigned long highest;
  } cases[] = {
      {"", 999},                                          // no file: Debian's default
      {"GID_MIN\t\t 500\nGID_MAX 60000\n", 499},          // below the first user's
      {"GID_MIN 1000\nSYS_GID_MAX 200\n", 200},           // stated outright
      {"# SYS_GID_MAX 5000\nSYS_GID_MAXIMUM 7\n", 999},   // a comment, a longer key
      {"SYS_GID_MAX 0x100\nGID_MIN 300\n", 299},          // no decimal number: unset
      {"SYS_GID_MAX 100\r\nSYS_GID_MAX 150\r\n", 150},    // the last one counts
  };
  for (const Case& row : cases) {
    EXPECT_EQ(HighestSystemGid(row.login_defs), row.highest) << "login.defs: " << row.login_defs;
  }
}

// The rule for the helper's group, each ground for refusing it alone and
// the first one named when several hold.
TEST(SystemGroupTest, WhyNoHelperGroup) {
  const char kDefs[] = "SYS_GID_MAX 999\n";
  struct Case {
    GroupFacts facts;
    const char* why;
  } cases[] = {
      {{120, {}, {}, kDefs}, ""},                                                  // the package's own
      {{999, {}, {}, kDefs}, ""},                                                  // the highest system id
      {{120, {}, {"morvane"}, kDefs}, "is the primary group of the account morvane"},
      {{120, {}, {"a", "b"}, kDefs}, "is the primary group of the accounts a, b"},
      {{120, {"mallory"}, {}, kDefs}, "has the member mallory"},
      {{1000, {"mallory"}, {"morvane"}, kDefs}, "is the primary group of the account morvane"},
      {{1000, {}, {}, kDefs},
       "is no system group (its id 1000 is above 999, the highest in /etc/login.defs), so it may be some account's"},
      {{600, {}, {}, "GID_MIN 500\n"},
       "is no system group (its id 600 is above 499, the highest in /etc/login.defs), so it may be some account's"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(WhyNoHelperGroup(row.facts), row.why) << "gid " << row.facts.gid;
  }
}

}  // namespace
}  // namespace morvane::admin
