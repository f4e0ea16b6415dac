#include "admin/cmd_password_lines.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/exceptions.h"
#include "core/scramble.h"
#include "core/trusted/profile.h"

namespace morvane::admin {
namespace {

// Stands for the password in the formatted lines; no site or user holds it.
constexpr std::string_view kProbe = "\x01\x02\x03";

std::string_view TrimmedStart(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t@");
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A label's name as cmd reads it: up to the first white space or separator.
std::string_view LabelName(std::string_view text) { return text.substr(0, text.find_first_of(" \t\r:+,;=&|<>")); }

// The label `goto LABEL` names when it is line 1, or none.
std::optional<std::string_view> JumpOfLineOne(std::string_view line) {
  line = TrimmedStart(line);
  if (line.size() < 5 || !SameLetters(line.substr(0, 4), "goto") || (line[4] != ' ' && line[4] != '\t')) {
    return std::nullopt;
  }
  std::string_view label = line.substr(line.find_first_not_of(" \t", 4));
  if (!label.empty() && label.front() == ':') label.remove_prefix(1);
  label = LabelName(label);
  if (label.empty()) return std::nullopt;
  return label;
}

// The number of the line cmd jumps to from line 1, looking from line 2 on
// as it does; 0 when line 1 jumps nowhere. `formatted` are the lines with
// roles as written; the rest come from `bytes`.
std::size_t JumpTarget(std::string_view bytes, const std::array<Text, kRoleLines>& formatted) {
  const std::optional<std::string_view> label = JumpOfLineOne(formatted[0]);
  if (!label) return 0;
  std::size_t number = 0;
  for (std::size_t at = 0; at <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    ++number;
    std::string_view line =
        number <= kRoleLines ? std::string_view(formatted[number - 1]) : bytes.substr(at, end - at);
    const std::size_t start = line.find_first_not_of(" \t");
    line = start == std::string_view::npos ? std::string_view() : line.substr(start);
    if (number >= 2 && !line.empty() && line.front() == ':' && SameLetters(LabelName(line.substr(1)), *label)) {
      return number;
    }
    at = end + 1;
  }
  return 0;
}

// What a password byte does on a line cmd runs, where it stands inside
// quotes or not; empty when it arrives unchanged.
std::string_view Trouble(unsigned char byte, bool quoted) {
  if (byte == '%') return "a '%', which cmd expands";
  if (byte == '"') return "a '\"', which ends or starts cmd's quoting";
  if (byte >= 0x80) return "a letter outside ASCII, which cmd reads in the console's code page, not the settings'";
  if (!quoted && std::string_view(" \t&|<>^(),;=").find(static_cast<char>(byte)) != std::string_view::npos) {
    return "a space or one of & | < > ^ ( ) , ; =, which cmd reads as its own outside quotes";
  }
  return {};
}

}  // namespace

std::vector<Finding> CheckCmdPasswordLines(const CmdTemplate& tpl, const std::vector<ProfileLine>& users) {
  std::vector<Finding> findings;
  const std::size_t first = tpl.lines[0].find_first_not_of(" \t");
  const bool command_file = first != Text::npos && tpl.lines[0][first] == '@';
  if (!tpl.windows && !command_file) return findings;
  std::array<Text, kRoleLines> formatted;
  const Text probe(kProbe);
  const LauncherRecord record{tpl.site, "jdoe", probe, Text()};
  try {
    for (std::size_t number = 1; number <= kRoleLines; ++number) {
      formatted[number - 1] = ScriptLine(number, tpl.lines[number - 1], record);
    }
  } catch (const Exception&) {
    return findings;  // reported as the line's failure
  }
  const std::size_t target = JumpTarget(tpl.bytes, formatted);
  for (std::size_t number = 1; number <= kRoleLines; ++number) {
    if (LineArguments(number, record).empty()) continue;
    const Text& line = formatted[number - 1];
    const std::size_t at = line.find(probe);
    if (at == Text::npos || number < target) continue;
    findings.push_back(
        {tpl.path, number,
         "line " + std::to_string(number) +
             " puts the password on a line cmd runs: cmd expands % in it, ends quotes at a \", "
             "reads its letters in another code page, and passes it to the client on a command "
             "line other programs can read. Keep it on a data line that line 1 jumps over (goto) and hand the "
             "script to morvane-connect.exe, as the sample template does"});
    const bool quoted = std::count(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at), '"') % 2 == 1;
    const bool before_quote = at + probe.size() < line.size() && line[at + probe.size()] == '"';
    for (const ProfileLine& user : users) {
      const Text password = UnscrambleText(ProfileEntryValue(user));
      std::string_view trouble;
      for (const char c : password) {
        trouble = Trouble(static_cast<unsigned char>(c), quoted);
        if (!trouble.empty()) break;
      }
      if (trouble.empty() && quoted && before_quote && !password.empty() && password.back() == '\\') {
        trouble = "a '\\' at its end, which makes the closing quote part of it";
      }
      if (trouble.empty()) continue;
      findings.push_back({tpl.path, number,
                          "the password of '" + Text(user.name) + "' holds " + Text(trouble) + ": line " +
                              std::to_string(number) + " can't carry it to the client unchanged"});
    }
  }
  return findings;
}

}  // namespace morvane::admin
