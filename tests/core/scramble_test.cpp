/*
 * Checks that under the default key each printable ASCII character scrambles to a byte of 0x80 or
 * above that is neither a no-break space nor one of the characters special in a settings line.
 */
#include "core/scramble.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(UnscrambleTextTest, DefaultKeyKeepsScrambledPrintableAsciiInertInASettingsLine) {
  if (ScrambleKey() != 0xAA) GTEST_SKIP() << "a key chosen at build time";
  const std::string special = " \t\"'=;[]\r\n\x1a";
  for (int c = 0x20; c < 0x7F; ++c) {
    Text scrambled = UnscrambleText(Text(1, static_cast<char>(c)));
    unsigned char b = static_cast<unsigned char>(scrambled[0]);
    EXPECT_GE(b, 0x80) << "char " << c;
    EXPECT_NE(b, 0xA0) << "char " << c;  // no-break space
    EXPECT_EQ(special.find(static_cast<char>(b)), std::string::npos) << "char " << c;
  }
}

}  // namespace
}  // namespace morvane
