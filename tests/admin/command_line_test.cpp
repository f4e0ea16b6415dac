/*
 * Runs ParseArguments over tables of argument lists. The parser answers in two ways: operands as
 * the returned list, in their order, and flags through the bool pointers in the Flag table. The
 * first test compares both; the second expects a UsageError with the exact message.
 */
#include "admin/command_line.h"

#include <gtest/gtest.h>

namespace morvane::admin {
namespace {

struct ParseCase {
  std::vector<Text> args;
  std::vector<Text> operands;  // expected
  bool help;
  bool show;
};

TEST(CommandLineTest, FlagsStandAnywhereAndDoubleDashEndsThem) {
  const ParseCase cases[] = {
      {{"a.ini", "--show-password", "jdoe"}, {"a.ini", "jdoe"}, false, true},
      {{"--show", "a.ini"}, {"a.ini"}, false, true},  // unambiguous prefix
      {{"-h", "a.ini"}, {"a.ini"}, true, false},
      {{"-hs"}, {}, true, true},                               // bundled short flags
      {{"--", "--help", "-"}, {"--help", "-"}, false, false},  // operands after "--"; "-" is one
  };
  for (const ParseCase& row : cases) {
    // Fresh for each row, since a flag set by one row would still read true in the next.
    bool help = false;
    bool show = false;
    const Flag flags[] = {{"help", 'h', &help}, {"show-password", 's', &show}};
    EXPECT_EQ(ParseArguments(row.args, flags), row.operands) << row.args[0];
    EXPECT_EQ(help, row.help) << row.args[0];
    EXPECT_EQ(show, row.show) << row.args[0];
  }
}

TEST(CommandLineTest, UnknownAmbiguousOrValuedFlagsAreUsageErrors) {
  const std::pair<Text, Text> cases[] = {
      {"--frob", "unrecognized option '--frob'"},
      {"--sh", "option '--sh' is ambiguous"},
      {"-x", "invalid option -- 'x'"},
      {"--help=yes", "option '--help' doesn't allow an argument"},
  };
  for (const auto& [arg, message] : cases) {
    bool a = false;
    bool b = false;
    bool c = false;
    // Both long names after help begin with "sh", which makes the prefix --sh ambiguous; above,
    // --show had show-password as its only match.
    const Flag flags[] = {{"help", 'h', &a}, {"show-password", 0, &b}, {"shout", 0, &c}};
    try {
      ParseArguments(std::vector<Text>{arg}, flags);
      ADD_FAILURE() << arg << " was accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.Message(), message);
    }
  }
}

}  // namespace
}  // namespace morvane::admin
