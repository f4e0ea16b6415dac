#include "core/trusted/accounts_posix.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>

#include "core/trusted/exception.h"
#include "core/trusted/shown.h"

namespace morvane {

namespace {

// Runs `get`, a getpw*_r or getgr*_r, with a buffer grown until the entry
// fits (a group of many members needs more than any fixed size), so that a
// long entry never reads as a missing one. 0 with `found` set, 0 with it
// null at the end of the database (or for no such entry), else the error.
// The entry points into `buffer`.
template <typename Entry, typename Get>
int LookUp(Get get, Entry& entry, Entry*& found, std::vector<char>& buffer) {
  if (buffer.size() < 1024) buffer.resize(1024);
  for (;;) {
    found = nullptr;
    const int error = get(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 24)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return error;
  }
}

template <typename Entry, typename Get>
bool Found(Get get, Entry& entry, std::vector<char>& buffer) {
  Entry* found = nullptr;
  return LookUp(get, entry, found, buffer) == 0 && found != nullptr;
}

}  // namespace

Text AccountName(unsigned long uid) {
  struct passwd entry;
  std::vector<char> buffer;
  auto get = [uid](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
    return getpwuid_r(static_cast<uid_t>(uid), e, b, n, f);
  };
  if (!Found(get, entry, buffer) || entry.pw_name == nullptr) return Text();
  return Text(entry.pw_name);
}

Text AccountShown(unsigned long uid) {
  const Text name = AccountName(uid);
  return (name.empty() ? Text() : Shown(name) + " ") + "(user id " + std::to_string(uid) + ")";
}

std::optional<unsigned long> AccountId(const Text& name) {
  struct passwd entry;
  std::vector<char> buffer;
  auto get = [&name](struct passwd* e, char* b, std::size_t n, struct passwd** f) {
    return getpwnam_r(name.c_str(), e, b, n, f);
  };
  if (!Found(get, entry, buffer)) return std::nullopt;
  return static_cast<unsigned long>(entry.pw_uid);
}

std::vector<AccountEntry> AllAccounts() {
  std::vector<AccountEntry> accounts;
  std::vector<char> buffer;
  struct passwd entry;
  struct passwd* found = nullptr;
  setpwent();
  int error = 0;
  while ((error = LookUp(getpwent_r, entry, found, buffer)) == 0 && found != nullptr) {
    accounts.push_back({entry.pw_name != nullptr ? entry.pw_name : "", entry.pw_uid, entry.pw_gid});
  }
  endpwent();
  // The C library ends the walk with ENOENT where others give 0.
  if (error != 0 && error != ENOENT) {
    throw Exception(Text("the password database can't be read to its end (") + strerror(error) + ")");
  }
  return accounts;
}

std::optional<GroupEntry> FindGroup(const Text& name) {
  struct group entry;
  std::vector<char> buffer;
  auto get = [&name](struct group* e, char* b, std::size_t n, struct group** f) {
    return getgrnam_r(name.c_str(), e, b, n, f);
  };
  if (!Found(get, entry, buffer)) return std::nullopt;
  GroupEntry group{entry.gr_name != nullptr ? entry.gr_name : "", entry.gr_gid, {}};
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    group.members.push_back(*member);
  return group;
}

Text GroupName(unsigned long gid) {
  struct group entry;
  std::vector<char> buffer;
  auto get = [gid](struct group* e, char* b, std::size_t n, struct group** f) {
    return getgrgid_r(static_cast<gid_t>(gid), e, b, n, f);
  };
  if (!Found(get, entry, buffer) || entry.gr_name == nullptr) return Text();
  return Text(entry.gr_name);
}

}  // namespace morvane
