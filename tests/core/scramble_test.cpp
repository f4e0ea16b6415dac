#include "core/scramble.h"

#include <gtest/gtest.h>


namespace morvane {
namespace {

TEST(UnscrambleTextTest, ExclusiveOrWithTheKeyOnEveryByte) {
  Text text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i);
  Text scrambled = UnscrambleText(text, 0x5A);
  ASSERT_EQ(scrambled.size(), 300u);
  for (std::size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(scrambled[i]), static_cast<unsigned char>(text[i]) ^ 0x5A);
  }
  EXPECT_EQ(UnscrambleText(scrambled, 0x5A), text);
  // A byte equal to the key becomes a zero byte and stays in the text.
  EXPECT_EQ(UnscrambleText("a\x5A" "b", 0x5A), Text("\x3B\0\x38", 3));
}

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
