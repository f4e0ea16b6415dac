#pragma once

#include <string_view>

#include "core/trusted/text.h"

namespace morvane {

// What the system that answers knows of its accounts, as the rule for the
// caller's own entry needs it: the Linux helper asks the password database,
// the Windows service the account database of Windows.
class CallerAccounts {
 public:
  virtual ~CallerAccounts() = default;
  // Whether `name`, exactly as the settings file spells it, names the
  // caller's own account to the system.
  virtual bool NamesCaller(const Text& name) const = 0;
  // Another account than the caller's whose name the reader takes for
  // `name` (folding case, trimming white space); empty when there is none.
  // Throws Exception, saying why, when that can't be told (a database that
  // can't be read to its end).
  virtual Text OtherClaimant(const Text& name) const = 0;
};

// The encoded answer (see settings_answer.h) for the caller, whose account
// is named `user`, from the settings-file bytes `file`, which `path` names in
// messages. The settings reader folds case and trims names, which is right
// for the launcher's own lookups and wrong for an answer another account may
// want: an account "OWNER" or " owner" would get owner's entry. So the
// [user] entry found must name the caller's account exactly and no other
// account may have a name the reader takes for it; throws Exception, saying
// which rule failed and how to mend it, when either does not hold. The
// caller wipes the answer (WipeText) once it is written.
Text AnswerCaller(std::string_view file, const Text& path, const Text& user, const CallerAccounts& accounts);

}  // namespace morvane
