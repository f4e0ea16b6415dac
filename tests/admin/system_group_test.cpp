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

}  // namespace
}  // namespace morvane::admin
