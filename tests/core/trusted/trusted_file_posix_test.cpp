#include "core/trusted/trusted_file_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/trusted/accounts_posix.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using morvane::testing::MessageOf;
using morvane::testing::TempDir;
using morvane::testing::WriteFileBytes;

// A real tree stands for "/", owned by whoever runs the test, whom Trust{}
// trusts besides root. The message names the first part of the path that
// fails, why, and the fix; a file a setting names gets the setting as its fix,
// never the folder (a user's home).
TEST(TrustedFile, OpensOnlyWhatNoOtherAccountMayChange) {
  TempDir top;
  const std::string root = top.path().string();
  chmod(root.c_str(), 0755);
  mkdir((top / "etc").c_str(), 0755);
  WriteFileBytes(top / "etc/sites", "office https://x/ -\n");
  chmod((top / "etc/sites").c_str(), 0644);
  ASSERT_EQ(symlink((top / "etc/sites").c_str(), (top / "etc/link").c_str()), 0);
  ASSERT_EQ(symlink((top / "etc").c_str(), (top / "linked").c_str()), 0);
  mkdir((top / "open").c_str(), 0777);
  chmod((top / "open").c_str(), 0777);
  WriteFileBytes(top / "open/sites", "");
  // A sticky folder all may write (/tmp): on the way it passes, the entry
  // taken from it judged instead; holding the file it fails.
  mkdir((top / "tmp").c_str(), 0777);
  chmod((top / "tmp").c_str(), 01777);
  mkdir((top / "tmp/own").c_str(), 0755);
  WriteFileBytes(top / "tmp/own/ca.pem", "");
  WriteFileBytes(top / "tmp/ca.pem", "");
  WriteFileBytes(top / "etc/group-writable", "");
  chmod((top / "etc/group-writable").c_str(), 0664);
  mkfifo((top / "etc/fifo").c_str(), 0644);
  WriteFileBytes(top / "etc/big", std::string(101, 'x'));

  EXPECT_EQ(ReadTrustedFile("/etc/sites", Trust{}, 100, root), "office https://x/ -\n");
  EXPECT_EQ(MessageOf([&] { OpenTrustedFile("/tmp/own/ca.pem", Trust{}, "", root); }), "");
  const std::string fix = "make it root's and writable by root alone (as root: chown root: ";
  struct Row {
    const char* path;
    std::string message;
  } rows[] = {
      {"/etc/missing", "/etc/missing can't be opened: No such file or directory."},
      {"/etc/link",
       "/etc/link is refused: it is a symbolic link or not a file; no link is followed: keep the file itself at "
       "/etc/link."},
      {"/linked/sites", "/linked is refused: it is a symbolic link or not a folder;"},
      {"/open/sites", "/open is refused: all accounts may write to it; " + fix + "/open; chmod go-w /open)."},
      {"/tmp/ca.pem", "/tmp is refused: all accounts may add files to it, and so take first the names made or looked "
                      "for there; " + fix + "/tmp; chmod go-w /tmp)."},
      {"/etc/group-writable", "/etc/group-writable is refused: its group "},
      {"/etc/fifo", "/etc/fifo is refused: it is not a regular file (a FIFO)"},
      {"/etc/big", "/etc/big is refused: it is larger than 100 bytes."},
      {"/etc/../etc/sites", "'/etc/../etc/sites' is refused: it must be a plain absolute path."},
      {"etc/sites", "'etc/sites' is refused: it must be an absolute path to a file."},
  };
  for (const Row& row : rows) {
    const std::string message = MessageOf([&] { ReadTrustedFile(row.path, Trust{}, 100, root); });
    EXPECT_EQ(message.rfind(row.message, 0), 0u) << row.path << ": " << message;
  }
  EXPECT_EQ(MessageOf([&] { OpenTrustedFile("/open/sites", Trust{}, "the cafile= of the site 'x' in T", root); }),
            "/open is refused: all accounts may write to it; put the file in a folder that only root may write (such "
            "as /etc/morvane/) and name it in the cafile= of the site 'x' in T.");

  // Another account's file: root's tools trust root alone.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((top / "etc/sites").c_str(), 65534, 65534), 0);
  }
  const Trust others = geteuid() == 0 ? Trust{} : Trust{.root_only = true};
  EXPECT_EQ(MessageOf([&] { ReadTrustedFile("/etc/sites", others, 100, root); })
                .rfind("/etc/sites is refused: it belongs to " + AccountShown(geteuid() == 0 ? 65534 : geteuid()) +
                           ", who may change it; " + fix + "/etc/sites).",
                       0),
            0u);
}

}  // namespace
}  // namespace morvane
