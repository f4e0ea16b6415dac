#pragma once

// The connect helper's site table and the names it takes, read by the
// helper and by `check` alike, so that what check passes the helper accepts.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/trusted/exception.h"
#include "core/trusted/text.h"

namespace morvane {

// One line of the site table: `NAME URL CERT [cafile=PATH] [no-dtls]`.
struct Site {
  Text name;
  Text url;          // https://HOST[:PORT][/PATH]
  Text server_cert;  // pin-sha256:..., sha256:..., sha1:..., or "" for the CAs
  Text ca_file;      // an absolute path, or ""
  bool dtls = true;
  std::size_t line = 0;  // of the table
};

inline constexpr std::size_t kMaxNameLength = 64;
inline constexpr std::size_t kMaxTableSize = 64 * 1024;

// A line of the table that can't be read wholly. Message() is
// "PATH:LINE: " and Detail(): why, what a line is, and that the
// administrator must correct it.
class SiteTableError : public Exception {
 public:
  SiteTableError(const Text& path, std::size_t line, const Text& detail)
      : Exception(path + ":" + std::to_string(line) + ": " + detail), line_(line), detail_(detail) {}
  std::size_t Line() const { return line_; }
  const Text& Detail() const { return detail_; }

 private:
  std::size_t line_;
  Text detail_;
};

// Throws Exception unless `site` is a site name: 1 to kMaxNameLength
// letters, digits, '.', '_' or '-', not starting with '-' or '.'.
void CheckSiteName(std::string_view site);

// Throws Exception unless `user` is a VPN user name: 1 to kMaxNameLength
// letters, digits, '.', '_', '@' or '-', not starting with '-'.
void CheckUserName(std::string_view user);

// The sites of the table `text` (read from `path`, which messages name).
// Comments start with '#'; blank lines are skipped. Throws SiteTableError
// for the first line at fault: an unknown field, a name twice, a URL that is
// not https, a certificate field of another kind.
std::vector<Site> ParseSiteTable(std::string_view text, const Text& path);

// The site named `name` exactly, or null when the table has none.
const Site* FindSite(const std::vector<Site>& sites, std::string_view name);

// "the site 'NAME' is not in PATH", as the helper and check say it.
Text SiteMissing(std::string_view name, const Text& path);

// "the cafile= of the site 'NAME' in PATH": where the administrator names a
// site's CA file, for the advice on a file refused there.
Text CaFileSetting(std::string_view name, const Text& path);

}  // namespace morvane
