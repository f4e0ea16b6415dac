#pragma once

#include <string_view>
#include <vector>

#include "core/trusted/text.h"

// Which group may be the settings helper's: the one rule that protect,
// check and the package's installation (through check-group) go by.
namespace morvane::admin {

// The highest id of a system group by /etc/login.defs, given as its bytes:
// SYS_GID_MAX, else one below GID_MIN, else 999 (Debian's defaults).
unsigned long HighestSystemGid(std::string_view login_defs);

// What the rule looks at in a group.
struct GroupFacts {
  unsigned long gid = 0;
  std::vector<Text> members;        // as the group database lists them
  std::vector<Text> primary_of;     // the accounts whose primary group it is
  std::string_view login_defs;      // the bytes of /etc/login.defs
};

// Why the group `facts` describes can't be the settings helper's, every
// account in it reading every user's password, as the end of a sentence
// ("is the primary group of the account jdoe"); empty when it may be: a
// system group with no members that is no account's primary group.
Text WhyNoHelperGroup(const GroupFacts& facts);

}  // namespace morvane::admin
