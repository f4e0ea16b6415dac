#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/trusted/accounts_posix.h"
#include "core/trusted/auth_log.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/shown.h"

namespace morvane {

namespace {

// Whatever a caller hands over (arguments, names, the reasons that quote
// them) is shown (shown.h), never replayed: a line end in an argument must
// not start a second, forged entry, nor a byte of 0x80 or more turn the
// entry into blob data the journal's view leaves out.
constexpr std::size_t kMaxArgumentBytes = 200;
constexpr std::size_t kMaxReasonBytes = 2000;

const char* program = "";
int argument_count = 0;
const char* const* arguments = nullptr;
int shown_arguments = 0;

std::string Account(unsigned long uid, std::string_view name) {
  if (name.empty()) return "uid " + std::to_string(uid);
  return "'" + Shown(name, kMaxArgumentBytes) + "' (uid " + std::to_string(uid) + ")";
}

// The account that asked: the real user; for root, the account sudo ran
// this for. sudo sets SUDO_UID and SUDO_USER itself, over anything its
// caller passes, so a caller can't name someone else there.
std::string Caller() {
  const uid_t uid = getuid();
  std::string caller = Account(uid, AccountName(uid));
  const char* sudo_uid = std::getenv("SUDO_UID");
  const char* sudo_user = std::getenv("SUDO_USER");
  if (uid == 0 && sudo_uid != nullptr && sudo_user != nullptr) {
    caller = Account(std::strtoul(sudo_uid, nullptr, 10), sudo_user) + " through sudo";
  }
  return caller;
}

std::string ShownArguments() {
  const int count = argument_count - 1;
  if (count <= 0) return "";
  std::string shown = ", " + std::to_string(count) + (count == 1 ? " argument" : " arguments");
  for (int i = 1; i <= count && i <= shown_arguments; ++i) shown += " '" + Shown(arguments[i], kMaxArgumentBytes) + "'";
  if (count > shown_arguments) shown += shown_arguments == 0 ? " (not shown)" : " (the rest not shown)";
  return shown;
}

void Log(int level, const std::string& entry) { syslog(LOG_AUTHPRIV | level, "%s", entry.c_str()); }

}  // namespace

void OpenAuthLog(const char* ident, int argc, const char* const* argv, int shown) {
  program = ident;
  argument_count = argc;
  arguments = argv;
  shown_arguments = shown;
  openlog(ident, LOG_PID, LOG_AUTHPRIV);
}

void LogRefusal(std::string_view why) {
  Log(LOG_WARNING, "refused " + Caller() + ShownArguments() + ": " + Shown(why, kMaxReasonBytes));
}

int ReportRefusal(const Refusal& refusal) {
  LogRefusal(refusal.what());
  WriteAll(STDERR_FILENO, std::string(program) + ": " + Shown(refusal.what()) + "\n");
  return refusal.Status();
}

void LogNotice(std::string_view what) { Log(LOG_NOTICE, Caller() + ": " + Shown(what, kMaxReasonBytes)); }

}  // namespace morvane
