#pragma once

// What the Linux connect helper starts: the client's command line. The site
// table, the names it takes and the files it trusts are the trusted base's
// (core/trusted/site_table.h, trusted_file_posix.h), as `check` reads them
// too.

#include <string>
#include <vector>

#include "core/trusted/site_table.h"

namespace morvane::connect {

// The client's whole command line: fixed options, the site's certificate
// check, the user and the URL after "--". Never a script, never a password.
std::vector<std::string> ClientArguments(const std::string& client, const Site& site, const std::string& user);

}  // namespace morvane::connect
