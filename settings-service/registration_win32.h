#pragma once

#include "core/trusted/text.h"

namespace morvane::service {

// Puts quotes around the program path the service control manager starts
// the service `name` with, when it is registered without them: Windows
// would otherwise try each part of an unquoted path that ends at a space as
// a program first ("C:\Program.exe" for "C:\Program Files\..."), and a user
// who may create such a file runs a program of theirs as the service. The
// whole registered command is taken as the path: the service takes no
// arguments. True when it quoted it; throws Exception when the registration
// can't be read or changed (an administrator's rights are needed).
bool QuoteRegisteredProgram(const wchar_t* name);

}  // namespace morvane::service
