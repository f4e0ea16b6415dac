#pragma once

#include <windows.h>

#include <vector>

#include "core/trusted/answer_caller.h"
#include "core/trusted/text.h"

namespace morvane::service {

// The account at the other end of a pipe connection, as Windows knows it.
struct Caller {
  std::vector<BYTE> sid;  // the token's user
  Text name;              // its account name (no domain), ANSI code page
  Text domain;            // for messages
};

// Who is connected to `pipe`, from Windows alone: impersonates the client
// (identification level is enough and is all the launcher allows), takes the
// thread's token and reverts before anything else is done; the process ends
// if it can't revert, as nothing may run as the caller. Throws Exception
// when the caller can't be identified; a request must have been read first.
Caller IdentifyCaller(HANDLE pipe);

// Windows' account database for the rule of the caller's own entry: a name
// is the caller's when Windows resolves it to the caller's SID. Windows
// itself matches account names without regard to case, and a name the
// settings reader finds only by trimming (" jdoe") resolves to no account
// or another, so no further account can claim an entry Windows resolves to
// the caller; a bare name Windows resolves to a local account of that name
// rather than the caller's domain account is refused.
class WindowsAccounts : public CallerAccounts {
 public:
  explicit WindowsAccounts(std::vector<BYTE> caller_sid) : caller_sid_(std::move(caller_sid)) {}
  bool NamesCaller(const Text& name) const override;
  Text OtherClaimant(const Text&) const override { return Text(); }

 private:
  std::vector<BYTE> caller_sid_;
};

}  // namespace morvane::service
