/*
 * Turns the text of a site table into Site records and checks the names callers pass in.
 * ParseSiteTable cuts the text into numbered lines and hands each one with content to
 * ParseSiteLine, which tests the fields from left to right. A fault leaves through RefuseLine as
 * an exception, so a caller gets the whole table or nothing. The intermediate fields are views
 * into the caller's text; a Site holds its own copies.
 */
#include "core/trusted/site_table.h"

#include <algorithm>

#include "core/trusted/shown.h"

namespace morvane {

namespace {

// A name in a message is cut short: a hostile argument may be long.
constexpr std::size_t kShownName = 80;

// Fixed ranges keep the result independent of the locale, and a byte of 0x80 or more simply
// doesn't match; std::isalnum is undefined for a negative char.
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "'a', 'b' and 'c'", or "'a' or 'b'" with `word` "or".
Text Listed(std::string_view chars, std::string_view word) {
  Text listed;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i > 0) listed += i + 1 == chars.size() ? " " + Text(word) + " " : ", ";
    listed += Text("'") + chars[i] + "'";
  }
  return listed;
}

// `allowed`: the characters besides ASCII letters and digits; `not_first`:
// those a name must not start with.
void CheckName(std::string_view value, std::string_view what, std::string_view allowed, std::string_view not_first) {
  const bool bad_char = std::any_of(value.begin(), value.end(), [&](char c) {
    return !IsAsciiAlnum(c) && allowed.find(c) == std::string_view::npos;
  });
  // The test for empty must come first, since front() below is undefined on an empty view. A name
  // of exactly kMaxNameLength bytes passes.
  if (value.empty() || value.size() > kMaxNameLength || bad_char ||
      not_first.find(value.front()) != std::string_view::npos) {
    throw Exception("the " + Text(what) + " '" + Shown(value, kShownName) + "' is refused: the " + Text(what) +
                    " must be 1 to " + std::to_string(kMaxNameLength) + " letters, digits or the characters " +
                    Listed(allowed, "and") + ", not starting with " + Listed(not_first, "or") + ".");
  }
}

// Splits at runs of spaces and tabs, so no field is ever empty: " a \t b " gives "a" and "b". The
// views are valid only as long as the text behind `line`.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A URL the client gets as its one operand: https, a host, and nothing the
// client or a shell could read as more than one word.
bool GoodUrl(std::string_view url) {
  if (!StartsWith(url, "https://") || url.size() == 8 || url[8] == '/') return false;
  return std::all_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f && c != '\\' && c != '"' && c != '\'';
  });
}

// Judges the prefix and the characters after it: the base64 alphabet for pin-sha256, hex digits of
// either case for the other two.
bool GoodServerCert(std::string_view cert) {
  std::string_view value;
  bool base64 = false;
  if (StartsWith(cert, "pin-sha256:")) {
    value = cert.substr(11);
    base64 = true;
  } else if (StartsWith(cert, "sha256:")) {
    value = cert.substr(7);
  } else if (StartsWith(cert, "sha1:")) {
    value = cert.substr(5);
  } else {
    return false;
  }
  // all_of is true for an empty range, so a bare "sha1:" needs the explicit test.
  return !value.empty() && std::all_of(value.begin(), value.end(), [&](char c) {
    return base64 ? (IsAsciiAlnum(c) || c == '+' || c == '/' || c == '=')
                  : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  });
}

[[noreturn]] void RefuseLine(const Text& path, std::size_t number, const Text& why) {
  throw SiteTableError(path, number,
                       why + " (a line is: NAME https://HOST/ pin-sha256:PIN|- [cafile=/PATH] [no-dtls]); "
                             "the administrator must correct the site table.");
}

Site ParseSiteLine(std::string_view line, const Text& path, std::size_t number) {
  const std::vector<std::string_view> fields = Fields(line);
  // The certificate field can't be left out, only written as "-"; that keeps the options at index
  // 3 and after.
  if (fields.size() < 3) RefuseLine(path, number, "too few fields");
  Site site;
  site.name = fields[0];
  site.line = number;
  try {
    CheckSiteName(site.name);
  } catch (const Exception& refused) {
    // CheckSiteName knows nothing of the table, so its message is thrown again with the path and
    // line added.
    RefuseLine(path, number, refused.Message());
  }
  if (!GoodUrl(fields[1])) RefuseLine(path, number, "'" + Shown(fields[1], kShownName) + "' is no https:// URL");
  site.url = fields[1];
  if (fields[2] != "-") {
    if (!GoodServerCert(fields[2])) {
      RefuseLine(path, number, "'" + Shown(fields[2], kShownName) + "' is neither a certificate pin nor '-'");
    }
    site.server_cert = fields[2];
  }
  // Options may come in either order. Each condition also asks that the option is still unset, so
  // a repeated one falls through to the refusal.
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (StartsWith(fields[i], "cafile=/") && site.ca_file.empty()) {
      // Drops the 7 characters of "cafile=" but keeps the '/' that was matched with them:
      // "cafile=/etc/ca.pem" gives "/etc/ca.pem".
      site.ca_file = fields[i].substr(7);
    } else if (fields[i] == "no-dtls" && site.dtls) {
      site.dtls = false;
    } else {
      RefuseLine(path, number, "'" + Shown(fields[i], kShownName) + "' is no option here (or is given twice)");
    }
  }
  return site;
}

}  // namespace

void CheckSiteName(std::string_view site) { CheckName(site, "site name", "._-", "-."); }

void CheckUserName(std::string_view user) { CheckName(user, "user name", "._@-", "-"); }

std::vector<Site> ParseSiteTable(std::string_view text, const Text& path) {
  std::vector<Site> sites;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before anything is skipped, so blank and comment lines count and the number matches
    // the one an editor shows.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its '\n'. Then `text` must be emptied here: npos + 1 wraps to 0, and
    // the same line would be read for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Fields(line);
    // Fields are never empty, so front().front() is valid. Only a '#' that starts the first field
    // makes a comment; after an entry it is read as an option and refused.
    if (fields.empty() || fields.front().front() == '#') continue;
    Site site = ParseSiteLine(line, path, number);
    if (FindSite(sites, site.name) != nullptr) {
      RefuseLine(path, number, "the site '" + site.name + "' is named a second time");
    }
    sites.push_back(std::move(site));
  }
  return sites;
}

// The comparison is case-sensitive. The pointer leads into `sites` and is invalid once that vector
// is destroyed or reallocates.
const Site* FindSite(const std::vector<Site>& sites, std::string_view name) {
  for (const Site& site : sites) {
    if (site.name == name) return &site;
  }
  return nullptr;
}

Text SiteMissing(std::string_view name, const Text& path) {
  return "the site '" + Shown(name, kShownName) + "' is not in " + path;
}

Text CaFileSetting(std::string_view name, const Text& path) {
  return "the cafile= of the site '" + Shown(name, kShownName) + "' in " + path;
}

}  // namespace morvane
