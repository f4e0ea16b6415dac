// Settings files nobody should deploy: garbage, huge, without line ends.
// The load must neither crash nor hang, and take time in step with the
// file's size.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>

#include "core/settings.h"
#include "core/scramble.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using testing::ForwardingSystem;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr std::size_t kHuge = 100u << 20;
const std::string kEntries = "\n[Options]\nFWsite=fw\nskript=t.tpl\n[user]\njdoe=" + UnscrambleText("pw") + "\n";

// `line` repeated up to about `size` bytes.
std::string Fill(const std::string& line, std::size_t size) {
  std::string bytes;
  bytes.reserve(size + line.size());
  while (bytes.size() < size) bytes += line;
  return bytes;
}

TEST(BadSettingsTest, GarbageHugeAndUnendedFilesLoad) {
  struct Row {
    const char* comment;
    std::function<std::string()> make;
    bool entries_found;  // the entries after the junk are still read
  } rows[] = {
      {"binary garbage",
       [] {
         std::mt19937 random(5);
         std::string bytes(1u << 20, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         return bytes;
       },
       false},
      {"100 MB without a line end", [] { return std::string(kHuge, 'x'); }, false},
      {"100 MB of lines, the entries last", [] { return Fill("junk=value of a line\r\n", kHuge) + kEntries; },
       true},
      // Lines end at CR only when no LF follows: the entries come first here.
      {"100 MB of CR-only lines",
       [] {
         std::string entries = kEntries;
         for (char& c : entries) c = c == '\n' ? '\r' : c;
         return entries + Fill("junk=value of a line\r", kHuge);
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    TempDir dir;
    WriteFileBytes(dir / "morvane.ini", row.make());
    ForwardingSystem system;
    system.exe_path = dir / "morvane";
    system.user_name = "jdoe";
    LauncherRecord record;
    const auto start = std::chrono::steady_clock::now();
    LoadLauncherRecord(system, record);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figures  ] %s: load %.3f s\n", row.comment, seconds);
    // Far above the time a linear read takes, far below a quadratic one.
    EXPECT_LT(seconds, 30.0);
    EXPECT_LE(record.password.size(), 2047u);
    EXPECT_LE(record.fwsite.size(), 2047u);
    if (row.entries_found) {
      EXPECT_EQ(record.fwsite, "fw");
      EXPECT_EQ(record.password, "pw");
      EXPECT_EQ(record.scriptfile, dir / "t.tpl");
    }
  }
}

TEST(BadSettingsTest, PasswordEntryHoldingEveryByteValue) {
  // Bytes 255 down to 0 after "jdoe=": the LF (10) ends the entry, the white
  // space before it (13, 12, 11) is trimmed, and everything else, Ctrl-Z,
  // quotes, "=", "[" and ";" included, is the stored password.
  std::string all;
  for (int b = 255; b >= 0; --b) all += static_cast<char>(b);
  std::string stored;
  for (int b = 255; b >= 14; --b) stored += static_cast<char>(b);
  TempDir dir;
  WriteFileBytes(dir / "morvane.ini", "[user]\njdoe=" + all + "\n[Options]\nFWsite=fw\n");
  ForwardingSystem system;
  system.exe_path = dir / "morvane";
  system.user_name = "jdoe";
  LauncherRecord record;
  LoadLauncherRecord(system, record);
  EXPECT_EQ(record.password, UnscrambleText(stored));
  EXPECT_EQ(record.fwsite, "fw");
}

}  // namespace
}  // namespace morvane
