#include "connect-helper/connect.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace morvane::connect {
namespace {

using morvane::testing::ReadFileBytes;
using morvane::testing::TempDir;
using morvane::testing::WriteFileBytes;

// The message of the Refusal `action` throws, or "" when it throws none.
// Every refusal of these ends the helper with the refusal's status.
template <typename Action>
std::string RefusalOf(Action action) {
  try {
    action();
  } catch (const Refusal& refused) {
    EXPECT_EQ(refused.Status(), kRefusedStatus) << refused.what();
    return refused.what();
  }
  return "";
}

TEST(ConnectArguments, SiteAndUserNamesAreWordsNoClientCanReadAsOptions) {
  struct Row {
    const char* value;
    bool site_ok;
    bool user_ok;
  } rows[] = {
      {"vpn.example.com", true, true},
      {"jdoe", true, true},
      {"j.doe_2@example.com", false, true},  // '@' only in a user name
      {"-x", false, false},                  // an option
      {"--script=/tmp/x", false, false},
      {".hidden", false, true},  // a site name starting with a dot
      {"", false, false},
      {"a b", false, false},  // a space would be two words
      {"a\nb", false, false},
      {"a/b", false, false},
      {"a=b", false, false},
      {"\xc3\xa9t\xc3\xa9", false, false},  // non-ASCII
      {"a;b", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RefusalOf([&] { CheckSiteName(row.value); }).empty(), row.site_ok) << "site: " << row.value;
    EXPECT_EQ(RefusalOf([&] { CheckUserName(row.value); }).empty(), row.user_ok) << "user: " << row.value;
  }
  const std::string longest(kMaxNameLength, 'a');
  EXPECT_EQ(RefusalOf([&] { CheckUserName(longest); }), "");
  EXPECT_EQ(RefusalOf([&] { CheckUserName(longest + "a"); }),
            "the user name '" + std::string(kMaxNameLength + 1, 'a') +
                "' is refused: the user name must be 1 to 64 letters, digits or the characters '.', '_', '@' and "
                "'-', not starting with '-'.");
  // A control sequence in an argument never reaches the terminal.
  EXPECT_EQ(RefusalOf([] { CheckUserName("\033]0;x\007"); }).find('\033'), std::string::npos);
}

TEST(ConnectSiteTable, ReadsTheAdministratorsLines) {
  const std::vector<Site> sites = ParseSiteTable(
      "# name  url  certificate  options\n"
      "\n"
      "office https://vpn.example.com/ pin-sha256:AbC+/0= cafile=/etc/morvane/ca.pem no-dtls\r\n"
      "  lab\thttps://10.0.0.1:4443/group -\n"
      "old https://old.example.com sha1:0123abcd",
      "/etc/morvane/sites");
  ASSERT_EQ(sites.size(), 3u);
  EXPECT_EQ(sites[0].name, "office");
  EXPECT_EQ(sites[0].url, "https://vpn.example.com/");
  EXPECT_EQ(sites[0].server_cert, "pin-sha256:AbC+/0=");
  EXPECT_EQ(sites[0].ca_file, "/etc/morvane/ca.pem");
  EXPECT_FALSE(sites[0].dtls);
  EXPECT_EQ(sites[1].url, "https://10.0.0.1:4443/group");
  EXPECT_EQ(sites[1].server_cert, "");
  EXPECT_TRUE(sites[1].dtls);
  EXPECT_EQ(FindSite(sites, "lab", "T").name, "lab");
  EXPECT_EQ(RefusalOf([&] { FindSite(sites, "Lab", "/etc/morvane/sites"); }),
            "the site 'Lab' is not in /etc/morvane/sites; ask your administrator to add it, or check the site name "
            "(FWsite) in Morvane's settings.");
}

TEST(ConnectSiteTable, RefusesALineItCantReadWholly) {
  struct Row {
    const char* line;
    const char* why;
  } rows[] = {
      {"office https://vpn.example.com/", "too few fields"},
      {"office http://vpn.example.com/ -", "'http://vpn.example.com/' is no https:// URL"},
      {"office https:///x -", "is no https:// URL"},
      {"office https://a\"b/ -", "is no https:// URL"},
      {"office https://vpn.example.com/ vpn.example.com", "is neither a certificate pin nor '-'"},
      {"office https://vpn.example.com/ pin-sha256:a$b", "is neither a certificate pin nor '-'"},
      {"office https://vpn.example.com/ sha256:xyz", "is neither a certificate pin nor '-'"},
      {"office https://vpn.example.com/ - --script=/tmp/x", "'--script=/tmp/x' is no option here"},
      {"office https://vpn.example.com/ - cafile=ca.pem", "'cafile=ca.pem' is no option here"},
      {"office https://vpn.example.com/ - no-dtls no-dtls", "'no-dtls' is no option here (or is given twice)"},
      {"-office https://vpn.example.com/ -", "the site name '-office' is refused"},
  };
  for (const Row& row : rows) {
    const std::string message = RefusalOf([&] { ParseSiteTable(std::string("# first\n") + row.line, "S"); });
    EXPECT_EQ(message.rfind("S:2: ", 0), 0u) << row.line << ": " << message;
    EXPECT_NE(message.find(row.why), std::string::npos) << row.line << ": " << message;
  }
  EXPECT_NE(RefusalOf([] {
              ParseSiteTable("a https://x/ -\na https://y/ -\n", "S");
            }).find("S:2: the site 'a' is named a second time"),
            std::string::npos);
}

TEST(ConnectPassword, OneLineOfBoundedLength) {
  EXPECT_EQ(PasswordLine("it's \"a\" $HOME \\n %s pass\nnext line"), "it's \"a\" $HOME \\n %s pass");
  EXPECT_EQ(PasswordLine(""), "");
  EXPECT_EQ(PasswordLine(std::string(kMaxPasswordLength, 'p')), std::string(kMaxPasswordLength, 'p'));
  EXPECT_EQ(RefusalOf([] { PasswordLine(std::string(kMaxPasswordLength + 1, 'p')); }),
            "the password is refused: it is longer than 1024 bytes.");
  EXPECT_EQ(RefusalOf([] { PasswordLine(std::string("a\0b", 3)); }), "the password is refused: it holds a NUL byte.");
}

TEST(ConnectClient, FixedOptionsThenTheSiteAfterTheEndOfOptions) {
  Site site{"office", "https://vpn.example.com/", "pin-sha256:AbC=", "/etc/morvane/ca.pem", false};
  EXPECT_EQ(ClientArguments("/usr/sbin/openconnect", site, "jdoe"),
            (std::vector<std::string>{"/usr/sbin/openconnect", "--non-inter", "--passwd-on-stdin", "--user=jdoe",
                                      "--servercert=pin-sha256:AbC=", "--cafile=/etc/morvane/ca.pem", "--no-dtls", "--",
                                      "https://vpn.example.com/"}));
  site = Site{"lab", "https://10.0.0.1/", "", "", true};
  EXPECT_EQ(ClientArguments("oc", site, "a"), (std::vector<std::string>{"oc", "--non-inter", "--passwd-on-stdin",
                                                                        "--user=a", "--", "https://10.0.0.1/"}));
}

TEST(ConnectTrustedFiles, OnlyRootsFilesInRootsFolders) {
  const unsigned long me = getuid();
  EXPECT_EQ(Untrusted(me, S_IFREG | 0644, me), "");
  EXPECT_EQ(Untrusted(me, S_IFDIR | 01755, me), "");
  EXPECT_EQ(Untrusted(me, S_IFREG | 0646, me), "it is writable by others");
  EXPECT_EQ(Untrusted(me, S_IFREG | 0664, me), "it is writable by its group (or by an ACL)");
  EXPECT_EQ(Untrusted(0, S_IFREG | 0600, 1), "it belongs to root (user id 0), not root");
  EXPECT_EQ(Untrusted(4294967294, S_IFREG | 0600, 0), "it belongs to (user id 4294967294), not root");

  // A real tree stands for "/", owned by whoever runs the test.
  TempDir top;
  const std::string root = top.path().string();
  chmod(root.c_str(), 0755);
  mkdir((top / "etc").c_str(), 0755);
  WriteFileBytes(top / "etc/sites", "office https://x/ -\n");
  chmod((top / "etc/sites").c_str(), 0644);
  EXPECT_EQ(ReadTrustedFile("/etc/sites", me, 100, root), "office https://x/ -\n");

  // The message names the first part of the path that fails, and why.
  struct Row {
    const char* path;
    const char* message;
  } rows[] = {
      {"/etc/missing", "/etc/missing can't be opened: No such file or directory."},
      {"/etc/link", "/etc/link is refused: it is a symbolic link or not a file."},
      {"/linked/sites", "/linked is refused: it is a symbolic link or not a folder."},
      {"/open/sites", "/open is refused: it is writable by others. It must belong to root"},
      {"/etc/group-writable", "/etc/group-writable is refused: it is writable by its group (or by an ACL)."},
      {"/etc/fifo", "/etc/fifo is refused: it is not a regular file."},
      {"/etc/big", "/etc/big is refused: it is larger than 100 bytes."},
      {"/etc/../etc/sites", "'/etc/../etc/sites' is refused: it must be a plain absolute path."},
      {"etc/sites", "'etc/sites' is refused: it must be an absolute path to a file."},
  };
  ASSERT_EQ(symlink((top / "etc/sites").c_str(), (top / "etc/link").c_str()), 0);
  ASSERT_EQ(symlink((top / "etc").c_str(), (top / "linked").c_str()), 0);
  mkdir((top / "open").c_str(), 0755);
  chmod((top / "open").c_str(), 0777);
  WriteFileBytes(top / "open/sites", "");
  WriteFileBytes(top / "etc/group-writable", "");
  chmod((top / "etc/group-writable").c_str(), 0664);
  mkfifo((top / "etc/fifo").c_str(), 0644);
  WriteFileBytes(top / "etc/big", std::string(101, 'x'));
  for (const Row& row : rows) {
    const std::string message = RefusalOf([&] { ReadTrustedFile(row.path, me, 100, root); });
    EXPECT_EQ(message.rfind(row.message, 0), 0u) << row.path << ": " << message;
  }
  EXPECT_NE(RefusalOf([&] { ReadTrustedFile("/etc/sites", me + 1, 100, root); }).find("not root"), std::string::npos);

  // A file a setting names, in a folder someone else may write: the fix is
  // the setting, never the folder (a user's home).
  EXPECT_EQ(RefusalOf([&] { CheckTrustedFile("/open/sites", me, root, "the cafile= of the site 'x' in T"); }),
            "/open is refused: it is writable by others. Put the file in a folder that only root may write (such "
            "as /etc/morvane/) and name it in the cafile= of the site 'x' in T.");
}

TEST(ConnectProgram, AnOrdinaryUserRunningItDirectlyIsToldToUseSudo) {
  if (getuid() == 0) GTEST_SKIP() << "runs as root here; the tunnel stage tests the helper as root";
  const std::string command = std::string(MORVANE_CONNECT_BINARY) + " office jdoe </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(output.rfind("morvane-connect: it must run as root: start it with 'sudo -n ", 0), 0u) << output;
}

}  // namespace
}  // namespace morvane::connect
