#pragma once

// Entries for the administrator in the system log, on the facility of the
// authentication messages (authpriv), where the privileged tools an
// administrator trusts log theirs: who asked, for what, and why it was
// refused; or what was started for them. No caller hands a password here.

#include <string_view>

#include "core/trusted/refusal.h"

namespace morvane {

// Names the program in every later entry (`ident` must live as long as the
// program) and keeps its arguments, of which refusals show the first `shown`
// and count the rest: an argument beyond those the program takes may be a
// password typed in the wrong place. Opens nothing: the first entry opens the
// log's socket, so an entry written once the standard descriptors are open
// can't take the number of a closed one.
void OpenAuthLog(const char* ident, int argc, const char* const* argv, int shown);

// A refusal, as a warning: the caller, the arguments and `why`.
void LogRefusal(std::string_view why);

// Logs `refusal` as LogRefusal does and writes its message to standard
// error after the program's name ("morvane-connect: MESSAGE"). Returns its
// exit status, for main to return.
int ReportRefusal(const Refusal& refusal);

// What was done for the caller, as a notice: the caller and `what`.
void LogNotice(std::string_view what);

}  // namespace morvane
