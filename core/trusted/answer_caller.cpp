/*
 * Answers a caller with the settings found under their account name, after a check on whose entry
 * that name leads to. ProfileEntryName gives the entry as the file spells it, and NotCallersOwn
 * gives the reason to refuse it. A name without an entry has nothing to check and goes straight to
 * the lookup.
 */
#include "core/trusted/answer_caller.h"

#include <optional>

#include "core/trusted/exception.h"
#include "core/trusted/profile.h"
#include "core/trusted/settings_answer.h"
#include "core/trusted/settings_fields.h"

namespace morvane {

namespace {

// Why the [user] entry named `key` is not the caller's own; empty when it is.
Text NotCallersOwn(const Text& key, const CallerAccounts& accounts) {
  if (!accounts.NamesCaller(key)) return "names another account, or none, not yours";
  Text other;
  try {
    other = accounts.OtherClaimant(key);
  } catch (const Exception& error) {
    // An unreadable account database refuses too: its message becomes the reason, never "no other
    // claimant".
    return error.Message();
  }
  if (!other.empty()) {
    return "could be claimed by the account '" + other + "' too, as names match without regard to case and white " +
           "space; rename one of the accounts";
  }
  return Text();
}

}  // namespace

Text AnswerCaller(std::string_view file, const Text& path, const Text& user, const CallerAccounts& accounts) {
  if (const std::optional<Text> key = ProfileEntryName(file, kPasswordSetting.section, user)) {
    if (const Text why = NotCallersOwn(*key, accounts); !why.empty()) {
      throw Exception("the [" + Text(kPasswordSetting.section) + "] entry '" + *key + "' that your account name '" + user + "' finds in " + path + " " +
                      why + "; only your own entry is answered");
    }
  }
  SettingsAnswer answer = LookUpSettings(file, user);
  Text encoded = EncodeSettingsAnswer(answer);
  // This password stays in a local of its own that the caller can't reach to wipe.
  WipeText(answer.password);
  return encoded;
}

}  // namespace morvane
