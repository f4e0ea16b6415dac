#pragma once

// The rules of morvane-connect, the connect helper a site lets ordinary users
// run as root through one sudo rule: which arguments it takes, what its site
// table holds, which files it trusts and what it starts. main.cpp only ties
// them to the system.

#include <string>
#include <string_view>
#include <vector>

#include "core/refusal.h"

namespace morvane::connect {

// One line of the site table: `NAME URL CERT [cafile=PATH] [no-dtls]`.
struct Site {
  std::string name;
  std::string url;          // https://HOST[:PORT][/PATH]
  std::string server_cert;  // pin-sha256:..., sha256:..., sha1:..., or "" for the CAs
  std::string ca_file;      // an absolute path, or ""
  bool dtls = true;
};

// Exit statuses: a refusal (a Refusal carries one of these), and a client
// that is not installed.
inline constexpr int kRefusedStatus = 2;
inline constexpr int kNoClientStatus = 127;

inline constexpr std::size_t kMaxNameLength = 64;
inline constexpr std::size_t kMaxPasswordLength = 1024;
inline constexpr std::size_t kMaxTableSize = 64 * 1024;

// Throws Refusal unless `site` is a site name: 1 to kMaxNameLength letters,
// digits, '.', '_' or '-', not starting with '-' or '.'.
void CheckSiteName(std::string_view site);

// Throws Refusal unless `user` is a VPN user name: 1 to kMaxNameLength
// letters, digits, '.', '_', '@' or '-', not starting with '-'.
void CheckUserName(std::string_view user);

// The sites of the table `text` (read from `path`, which messages name).
// Comments start with '#'; blank lines are skipped. Throws Refusal naming the
// line of the first fault: an unknown field, a name twice, a URL that is not
// https, a certificate field of another kind.
std::vector<Site> ParseSiteTable(std::string_view text, const std::string& path);

// The site named `name` exactly; throws Refusal when the table has none.
const Site& FindSite(const std::vector<Site>& sites, std::string_view name, const std::string& path);

// The password: the first line of `input` without its line end. Throws
// Refusal when it is longer than kMaxPasswordLength or holds a NUL byte.
std::string PasswordLine(std::string_view input);

// The client's whole command line: fixed options, the site's certificate
// check, the user and the URL after "--". Never a script, never a password.
std::vector<std::string> ClientArguments(const std::string& client, const Site& site, const std::string& user);

// Whether a file or folder owned by `owner` with mode `mode` (st_mode) may be
// trusted by root: owned by `trusted_uid` and writable by nobody else (the
// group bits hold an ACL's mask, so an ACL that grants writing shows there).
// "" when it may, else why not, as a phrase naming the owner ("it belongs to
// alice (user id 1000), not root", "it is writable by others").
std::string Untrusted(unsigned long owner, unsigned mode, unsigned long trusted_uid);

// The whole of the regular file at the absolute `path`, at most `max_size`
// bytes, opened one component at a time from "/" without following a link,
// each folder and the file judged on its descriptor by Untrusted. Throws
// Refusal naming the first component that fails and why. `top` stands for
// "/" (tests walk a folder of their own).
std::string ReadTrustedFile(const std::string& path, unsigned long trusted_uid, std::size_t max_size,
                            const std::string& top = "/");

// Throws Refusal unless `path` passes the same walk as ReadTrustedFile (for
// a file the client opens itself, such as a CA file or the client). A file
// the administrator names in a setting, `named_in` (e.g. "the cafile= of the
// site 'x' in /etc/morvane/sites"), is refused with the advice to name one
// in root's folders there, never to hand a folder on its way to root.
void CheckTrustedFile(const std::string& path, unsigned long trusted_uid, const std::string& top = "/",
                      const std::string& named_in = "");

}  // namespace morvane::connect
