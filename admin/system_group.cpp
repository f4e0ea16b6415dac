/*
 * Tests a group in a fixed order: accounts that have it as primary group, then listed members,
 * then its id against a limit parsed from the login.defs bytes. The first test that fails supplies
 * the sentence ending, so the text is parsed only for a group without accounts. The caller gathers
 * the facts beforehand.
 */
#include "admin/system_group.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace morvane::admin {

namespace {

constexpr std::string_view kBlank = " \t\r";

// The decimal value of `key` in the last line that sets it, as useradd reads
// the file; a value that is no number counts as unset.
std::optional<unsigned long> Setting(std::string_view text, std::string_view key) {
  std::optional<unsigned long> value;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // On a blank line the search returns npos; the clamp keeps remove_prefix within the view.
    line.remove_prefix(std::min(line.find_first_not_of(kBlank), line.size()));
    // A blank must follow the key, so "GID_MINIMUM 5" doesn't set GID_MIN; the size test keeps the
    // index in range.
    if (line.substr(0, key.size()) != key || line.size() == key.size() ||
        kBlank.find(line[key.size()]) == std::string_view::npos) {
      continue;
    }
    line.remove_prefix(key.size());
    line.remove_prefix(std::min(line.find_first_not_of(kBlank), line.size()));
    line = line.substr(0, line.find_first_of(kBlank));
    unsigned long number = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    // The whole word must parse: "0x3e7" stops at the x, and a value found earlier stays in force.
    if (error == std::errc() && rest == line.data() + line.size() && !line.empty()) value = number;
  }
  return value;
}

}  // namespace

unsigned long HighestSystemGid(std::string_view login_defs) {
  if (std::optional<unsigned long> highest = Setting(login_defs, "SYS_GID_MAX")) return *highest;
  // Zero is passed over because subtracting one would wrap to the largest unsigned long; 1000
  // gives 999.
  if (std::optional<unsigned long> first_user = Setting(login_defs, "GID_MIN"); first_user && *first_user > 0) {
    return *first_user - 1;
  }
  return 999;
}

Text WhyNoHelperGroup(const GroupFacts& facts) {
  auto listed = [](const char* what, const std::vector<Text>& names) {
    Text text = Text(what) + (names.size() > 1 ? "s " : " ");
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    return text;
  };
  if (!facts.primary_of.empty()) return "is the primary group of " + listed("the account", facts.primary_of);
  if (!facts.members.empty()) return "has " + listed("the member", facts.members);
  const unsigned long highest = HighestSystemGid(facts.login_defs);
  // The limit itself still qualifies: with 999, id 999 passes and 1000 doesn't.
  if (facts.gid <= highest) return Text();
  return "is no system group (its id " + std::to_string(facts.gid) + " is above " + std::to_string(highest) +
         ", the highest in /etc/login.defs), so it may be some account's";
}

}  // namespace morvane::admin
