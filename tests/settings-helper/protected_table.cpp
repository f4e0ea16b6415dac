// The shared table of settings cases, read through the protected mode of an
// installed package: for each case, root writes the protected settings file
// and a child process, as the given account, makes the launcher's lookups
// through the real system. They must equal what the reader answers on the
// same bytes (nothing, where the entry found is spelled otherwise than the
// account's name), and the account must not be able to read the file itself.
//
//   protected_table ACCOUNT SETTINGS
// SETTINGS is the launcher's path of the settings file (a link to the
// protected file is fine). Run as root; the protected file's owner, group and
// mode are left as they are. Exit status 0 when every case agrees.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/system.h"
#include "core/trusted/profile.h"
#include "core/trusted/protected_mode.h"
#include "tests/core/profile_cases.h"

namespace {

bool WriteInPlace(const char* path, const std::string& bytes) {
  int fd = open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

// Runs in the child, as the account: 0 when everything agrees.
int CheckAsAccount(const morvane::testing::ProfileCase& row, const std::string& account, const std::string& settings) {
  int fd = open(settings.c_str(), O_RDONLY);
  if (fd >= 0 || errno != EACCES) {
    std::printf("LEAK     %s: the account could open %s\n", row.comment, settings.c_str());
    return 1;
  }
  std::unique_ptr<morvane::System> system = morvane::MakeNativeSystem();
  if (system->UserName() != account) {
    std::printf("WRONG    the launcher sees the user '%s'\n", system->UserName().c_str());
    return 1;
  }
  // The helper answers only from an entry spelled as the account's name:
  // for one the reader finds by folding or trimming, nothing at all.
  const std::optional<std::string> entry_name = morvane::ProfileEntryName(row.file, "user", account);
  const bool answered = !entry_name || *entry_name == account;
  int failures = 0;
  const std::pair<std::string, std::string> lookups[] = {
      {"user", account}, {"Options", "FWsite"}, {"Options", "skript"}};
  for (const auto& [section, key] : lookups) {
    const std::string got = system->ReadProfileString(settings, section, key);
    const std::string reader = answered ? morvane::ProfileLookup(row.file, section, key) : "";
    const bool table_row = answered && row.section == section && row.key == key;
    if (got != reader || (table_row && got != row.expected)) {
      std::printf("DIFFERS  %s: [%s] %s: helper %zu bytes, reader %zu bytes%s\n", row.comment, section.c_str(),
                  key.c_str(), got.size(), reader.size(), table_row ? ", a row of the table" : "");
      ++failures;
    }
  }
  system->FlushProfileCache(settings);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: protected_table ACCOUNT SETTINGS\n");
    return 2;
  }
  const std::string account = argv[1];
  const std::string settings = argv[2];
  struct passwd* entry = getpwnam(account.c_str());
  if (entry == nullptr) {
    std::fprintf(stderr, "protected_table: no account %s\n", account.c_str());
    return 2;
  }
  const uid_t uid = entry->pw_uid;
  const gid_t gid = entry->pw_gid;
  int failures = 0;
  int rows = 0;
  for (const morvane::testing::ProfileCase& row : morvane::testing::ProfileCases()) {
    ++rows;
    std::fflush(stdout);
    if (!WriteInPlace(morvane::kProtectedSettings, row.file)) {
      std::fprintf(stderr, "protected_table: can't write %s\n", morvane::kProtectedSettings);
      return 2;
    }
    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(2);
      int status = CheckAsAccount(row, account, settings);
      std::fflush(stdout);
      _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  std::printf("%d cases through the settings helper as %s, %d differ\n", rows, account.c_str(), failures);
  return failures == 0 ? 0 : 1;
}
