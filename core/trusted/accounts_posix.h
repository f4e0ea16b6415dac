#pragma once

// The account and group databases, as the privileged programs and the admin
// tool look them up: exact names, no folding; every error said, never taken
// for "no such account".

#include <optional>
#include <vector>

#include "core/trusted/text.h"

namespace morvane {

// The account name of user id `uid` (a uid_t), or "" when the password
// database has none.
Text AccountName(unsigned long uid);

// The account of user id `uid` as messages name an owner: "alice (user id
// 1000)", or "(user id 1000)" when the password database has no name; the
// name as Shown shows it.
Text AccountShown(unsigned long uid);

// The user id of the account named exactly `name` (no folding, no
// trimming), or nullopt when the password database has none.
std::optional<unsigned long> AccountId(const Text& name);

// An account of the password database.
struct AccountEntry {
  Text name;
  unsigned long uid = 0;  // a uid_t
  unsigned long gid = 0;  // its primary group, a gid_t
};

// Every account of the password database, in its order. Throws Exception,
// naming the cause, when the database can't be read to its end (no memory
// or descriptor left under the caller's limits, a directory service that
// fails): a walk cut short would prove that no other account matches.
std::vector<AccountEntry> AllAccounts();

// A group of the group database.
struct GroupEntry {
  Text name;
  unsigned long gid = 0;  // a gid_t
  std::vector<Text> members;
};

// The group named `name`, or none when the group database has none.
std::optional<GroupEntry> FindGroup(const Text& name);

// The name of group id `gid` (a gid_t), or "" when the group database has
// none.
Text GroupName(unsigned long gid);

}  // namespace morvane
