/*
 * Checks two sides of replacing a file on POSIX: what access the new file gets, and which
 * leftovers of earlier runs are cleared away. A replacement is created for a target, written to,
 * and gives the target its new content at Commit. The tests use real files, and read permissions
 * and ACL entries back through open descriptors.
 */
#include "core/replacement_file_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/trusted/acl_posix.h"
#include "core/trusted/io_posix.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using testing::ListFolder;
using testing::ReadFileBytes;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;

// The folder's default ACL would hand the new file an entry for another
// account, which the mode 0640 asked for would make effective.
TEST(ReplacementFileTest, NewFileTakesNoAclFromTheFolder) {
  TempDir dir;
  const std::string command = "setfacl -d -m u:nobody:r " + ShellQuote(dir.path().string());
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no setfacl, or no ACLs here: " << command;
  const std::string target = dir / "morvane.ini";
  auto file = CreateReplacementFile(target, {0640, std::nullopt, std::nullopt});
  file->Write("x", 1);
  file->Commit();

  FileDescriptor fd(open(target.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  EXPECT_TRUE(NamedAclEntries(fd.get(), false, target).empty());
  struct stat info;
  ASSERT_EQ(fstat(fd.get(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  FileDescriptor folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Reading the folder's default entries proves that there was one to inherit; without it the
  // empty list above would mean nothing.
  const std::vector<NamedAclEntry> inherited = NamedAclEntries(folder.get(), true, dir.path().string());
  ASSERT_EQ(inherited.size(), 1u);
  EXPECT_EQ(DescribeAclEntry(inherited[0]), "user nobody r--");
}

// A killed run's new file is found and removed; a live run's, another
// account's and files of like names are not.
TEST(ReplacementFileTest, OnlyAbandonedReplacementsAreTakenAway) {
  TempDir dir;
  const std::string target = dir / "morvane.ini";
  WriteFileBytes(target, "settings");
  const std::string abandoned = target + ".morvane-k3Xq9Z";
  WriteFileBytes(abandoned, "old settings");
  // None of these ends in the marker and six characters, as the abandoned file does: the first
  // lacks the marker, the second goes on after the six, and the third has only three.
  for (const char* name : {"morvane.ini.backup", "morvane.ini.morvane-k3Xq9Z.orig", "morvane.ini.morvane-k3X"}) {
    WriteFileBytes(dir / name, "kept");
  }
  auto live = CreateReplacementFile(target);
  live->Write("new", 3);

  const unsigned me = geteuid();
  EXPECT_TRUE(AbandonedReplacements(target, me + 1).empty()) << "another account's files";
  EXPECT_EQ(AbandonedReplacements(target, me), std::vector<Text>{abandoned});
  RemoveAbandonedReplacements(target, me);
  // Committing after the cleanup shows that the live run's file survived it, since its content
  // then arrives at the target.
  live->Commit();
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(ListFolder(dir.path().string()),
            (std::vector<std::string>{"morvane.ini", "morvane.ini.backup", "morvane.ini.morvane-k3X",
                                      "morvane.ini.morvane-k3Xq9Z.orig"}));
}

}  // namespace
}  // namespace morvane
