#include "connect-helper/windows_client.h"

#include <algorithm>
#include <array>

namespace morvane::connect {
namespace {

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The first four lines of `bytes` without their line ends, and in `found`
// how many there are (fewer when the bytes end before).
std::array<std::string_view, kUserPasswordLine> HeadLines(std::string_view bytes, std::size_t* found) {
  std::array<std::string_view, kUserPasswordLine> lines{};
  *found = 0;
  while (*found < lines.size() && !bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (end == std::string_view::npos) {
      bytes = {};
    } else {
      bytes.remove_prefix(end + 1);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines[(*found)++] = line;
  }
  return lines;
}

}  // namespace

bool HasDataLines(std::string_view bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) >= kUserPasswordLine;
}

LogonData ParseLogonData(std::string_view bytes) {
  std::size_t found = 0;
  const auto lines = HeadLines(bytes, &found);
  if (found < kUserPasswordLine) {
    throw Refusal(kRefusedStatus,
                  "the logon script has " + std::to_string(found) +
                      " line(s); its template must keep the site on line 2 and the user and password on line 4 "
                      "(see Morvane's sample template).");
  }
  LogonData data;
  data.site = lines[kSiteLine - 1];
  const std::string_view user_password = lines[kUserPasswordLine - 1];
  const std::size_t bar = user_password.find('|');
  if (bar == std::string_view::npos) {
    throw Refusal(kRefusedStatus,
                  "line 4 of the logon script holds no '|': its template must write the user, a '|' and the "
                  "password there (%1:s|%0:s, as Morvane's sample template does).");
  }
  data.user = user_password.substr(0, bar);
  // The client would cut a longer one, and log in with another password.
  if (user_password.size() - bar - 1 > kMaxPasswordBytes) throw LongPasswordRefusal();
  data.password = user_password.substr(bar + 1);
  if (data.site.empty() || HasControlCharacter(data.site)) {
    throw Refusal(kRefusedStatus,
                  "line 2 of the logon script holds no usable site: check FWsite in Morvane's settings.");
  }
  if (data.user.empty() || HasControlCharacter(data.user)) {
    throw Refusal(kRefusedStatus, "line 4 of the logon script holds no usable user name.");
  }
  return data;
}

std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each stands doubled, and
    // the quote itself escaped.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string ClientCommandLine(std::string_view client, const LogonData& data) {
  // Windows takes the program's name up to the next quote, without escapes;
  // a path holds no quote.
  std::string line = "\"" + std::string(client) + "\"";
  for (const std::string& argument : {std::string("--non-inter"), std::string("--passwd-on-stdin"),
                                      "--user=" + data.user, std::string("--"), data.site}) {
    line += ' ';
    line += QuoteArgument(argument);
  }
  return line;
}

}  // namespace morvane::connect
