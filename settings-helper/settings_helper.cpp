// morvane-settings-helper: tells the user who runs it what the launcher looks
// up for that user in the protected settings file, which the user can't read.
//
// Installed setgid to the one group that may read that file, it trusts
// nothing its caller controls:
// - It takes no arguments and reads the one file fixed at build time,
//   without following a link at its end.
// - It answers for the real user id alone, whose name comes from the
//   password database, and only from an entry whose key names that account
//   exactly.
// - It reads no environment variable and clears the environment before
//   anything else; it sets no locale, so its messages stay in English. The
//   loader already ignores LD_PRELOAD, LD_LIBRARY_PATH and their kin for a
//   setgid program (secure-execution mode).
// - It is never dumpable and writes no core, so no other process of the user
//   can look into its memory.
// - It gives up the group for good (real, effective and saved group id) as
//   soon as the file is open, so nothing else runs with it; the other users'
//   entries are wiped from memory before it writes anything.
//
// Output on standard output: the answer, see core/trusted/settings_answer.h.
// Exit status: 0 answered, 1 no answer (the reason on standard error and in
// the system's authentication log), 2 arguments given.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/trusted/accounts_posix.h"
#include "core/trusted/auth_log.h"
#include "core/trusted/answer_caller.h"
#include "core/trusted/exception.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/limits.h"
#include "core/trusted/profile_lines.h"
#include "core/trusted/protected_mode.h"
#include "core/trusted/refusal.h"

namespace {

constexpr int kAnswered = 0;
constexpr int kNoAnswer = 1;
constexpr int kUsage = 2;

[[noreturn]] void Refuse(const std::string& message) { throw morvane::Refusal(kNoAnswer, message); }

std::string Reason(int error) { return strerror(error); }

// Gives up the helper's group for good: a setgid program that only sets its
// effective group id can take the group back from the saved one.
bool DropGroup() {
  const gid_t group = getegid();
  const gid_t own = getgid();
  if (setresgid(own, own, own) != 0) return false;
  gid_t real, effective, saved;
  if (getresgid(&real, &effective, &saved) != 0 || real != own || effective != own || saved != own) return false;
  return group == own || setegid(group) != 0;
}

// The password database as the rule for the caller's own entry needs it
// (core/trusted/answer_caller.h): a name is the caller's when it maps back to the
// real user id exactly (no folding, no trimming); the C library itself reads
// " owner" in the password file as "owner", so the first of two such
// accounts to be made would otherwise win.
class PosixAccounts : public morvane::CallerAccounts {
 public:
  bool NamesCaller(const std::string& name) const override {
    const std::optional<unsigned long> uid = morvane::AccountId(name);
    return uid && *uid == getuid();
  }
  std::string OtherClaimant(const std::string& name) const override {
    // A database that can't be read to its end (the caller's limits leave no
    // descriptor or memory for it) is no proof that no other account
    // matches: AllAccounts throws, and the entry is refused with its cause.
    std::vector<morvane::AccountEntry> accounts;
    try {
      accounts = morvane::AllAccounts();
    } catch (const morvane::Exception& error) {
      throw morvane::Exception("can't be told apart from the other accounts' names, as " + error.Message());
    }
    for (const morvane::AccountEntry& account : accounts) {
      if (account.uid != getuid() && morvane::SameProfileName(morvane::LookupName(account.name), name)) {
        return account.name;
      }
    }
    return std::string();
  }
};

// Everything after the group is gone.
int Answer(const morvane::FileDescriptor& settings, int open_error) {
  const std::string path = morvane::kProtectedSettings;
  if (settings.get() < 0) {
    if (open_error == ELOOP) Refuse(path + " is a symbolic link; only the file itself is read");
    Refuse("can't open " + path + ": " + Reason(open_error));
  }
  struct stat info;
  if (fstat(settings.get(), &info) != 0) Refuse("can't read " + path + ": " + Reason(errno));
  if (!S_ISREG(info.st_mode)) Refuse(path + " is not a regular file");

  const std::string user = morvane::AccountName(getuid());
  if (user.empty()) Refuse("user id " + std::to_string(getuid()) + " has no name");

  std::string answer;
  {
    // Every user's entries are among these bytes: wiped however the lookup
    // ends.
    std::string bytes;
    const morvane::WipedOnExit wipe_bytes(bytes);
    if (int error = morvane::ReadToEnd(settings.get(), morvane::kMaxSettingsBytes, bytes)) {
      if (error == EFBIG) {
        Refuse(path + " is larger than " + std::to_string(morvane::kMaxSettingsBytes) + " bytes");
      }
      Refuse("can't read " + path + ": " + Reason(error));
    }
    // Throws, with the rule that failed, for an entry not the caller's own.
    answer = morvane::AnswerCaller(bytes, path, user, PosixAccounts());
  }
  return morvane::WriteAll(1, answer) == 0 ? kAnswered : kNoAnswer;
}

}  // namespace

int main(int argc, char** argv) {
  morvane::OpenAuthLog("morvane-settings-helper", argc, argv, 0);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  clearenv();
  // A caller may start us with standard descriptors closed; the settings
  // file must not become one of them.
  if (!morvane::OpenStandardDescriptors()) return kNoAnswer;
  try {
    if (argc != 1) {
      if (!DropGroup()) return kNoAnswer;
      throw morvane::Refusal(kUsage, std::string("takes no arguments: it answers from ") + morvane::kProtectedSettings +
                                         " for the user who runs it");
    }
    // The one thing done with the group: opening the file.
    const morvane::FileDescriptor settings(
        open(morvane::kProtectedSettings, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    const int open_error = errno;
    if (!DropGroup()) return kNoAnswer;
    return Answer(settings, open_error);
  } catch (const morvane::Refusal& refusal) {
    return morvane::ReportRefusal(refusal);
  } catch (const std::exception& error) {
    // The caller's entry refused by the rules (an entry another account
    // could claim), or the memory it took.
    return morvane::ReportRefusal(morvane::Refusal(kNoAnswer, error.what()));
  }
}
