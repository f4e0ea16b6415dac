// The start action on real folders that work against it: read-only, full,
// paths too long, another user's file in a shared folder, templates that
// can't be read. Permission cases run in a child process that has dropped
// root, since root may write anywhere.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/exceptions.h"
#include "core/logon_script.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ForwardingSystem;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr uid_t kNobody = 65534;
constexpr uid_t kSomeoneElse = 65533;  // needs no account: only the id matters

const LauncherRecord kRecord{"fw.example.com", "jdoe", "pw", ""};

// The start action's error message ("" on success); without a temp folder,
// the real system's own rule picks it.
std::string StartAction(const std::optional<std::string>& temp_folder, const std::string& template_path) {
  ForwardingSystem system;
  system.temp_folder = temp_folder;
  LauncherRecord record = kRecord;
  record.scriptfile = template_path;
  try {
    RunStartAction(system, record);
    return "";
  } catch (const Exception& error) {
    return error.Message();
  }
}

// Runs `action` in a child process under `uid` (when running as root) and
// returns what it returned.
std::string RunAs(uid_t uid, const std::function<std::string()>& action) {
  if (geteuid() != 0) return action();
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string result;
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
      result = "could not drop root";
    } else {
      result = action();
    }
    ssize_t ignored = write(report[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  std::string result;
  char buffer[256];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  waitpid(child, nullptr, 0);
  return result;
}

class HostileFolderTest : public ::testing::Test {
 protected:
  HostileFolderTest() {
    fs::create_directory(temp());
    WriteFileBytes(tpl(), "1\n%s %s %s\n3\n%1:s\n");
    // Readable for the dropped-privilege child.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  }

  std::string temp() const { return dir_ / "temp"; }
  std::string tpl() const { return dir_ / "template.txt"; }
  std::string script() const { return temp() + "/logon.cmd"; }

  TempDir dir_;
};

TEST_F(HostileFolderTest, ReadOnlyTempFolderAndUnreadableTemplate) {
  // First the control: with the folder open to all, the same user succeeds,
  // so the refusals below are the folder's and the template's doing.
  fs::permissions(temp(), fs::perms::all);
  ASSERT_EQ(RunAs(kNobody, [&] { return StartAction(temp(), tpl()); }), "");
  fs::remove(script());

  WriteFileBytes(script(), "earlier\r\n");
  fs::permissions(temp(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(RunAs(kNobody, [&] { return StartAction(temp(), tpl()); }), "Dateizugriff verweigert");
  EXPECT_EQ(ReadFileBytes(script()), "earlier\r\n");
  EXPECT_EQ(ListFolder(temp()), std::vector<std::string>{"logon.cmd"});

  fs::permissions(temp(), fs::perms::all);
  fs::permissions(tpl(), fs::perms::none);
  EXPECT_EQ(RunAs(kNobody, [&] { return StartAction(temp(), tpl()); }), "Dateizugriff verweigert");
  EXPECT_EQ(ReadFileBytes(script()), "earlier\r\n");
  EXPECT_EQ(ListFolder(temp()), std::vector<std::string>{"logon.cmd"});
}

TEST_F(HostileFolderTest, AnotherUsersScriptInAStickyFolderStaysTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "planting a file as another user needs root";
  const std::string shared = dir_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/logon.cmd";
  // The control: without the planted file the same user succeeds.
  ASSERT_EQ(RunAs(kSomeoneElse, [&] { return StartAction(shared, tpl()); }), "");
  fs::remove(planted);
  WriteFileBytes(planted, "planted\r\n");
  ASSERT_EQ(chown(planted.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(RunAs(kSomeoneElse, [&] { return StartAction(shared, tpl()); }), "Dateizugriff verweigert");
  EXPECT_EQ(ReadFileBytes(planted), "planted\r\n");
  EXPECT_EQ(ListFolder(shared), std::vector<std::string>{"logon.cmd"});
}

// With no folder named, the launcher falls back to a shared folder such as
// /tmp; there each user gets a folder of their own, so nobody can take the
// name of another user's script, and nobody's planted folder is used.
TEST_F(HostileFolderTest, SharedFallbackFolderGivesEachUserTheirOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const std::string shared = dir_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  auto by_rule = [&] {
    unsetenv("temp");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", shared.c_str(), 1);
    return StartAction(std::nullopt, tpl());
  };
  const std::string nobody_folder = shared + "/morvane-" + std::to_string(kNobody);
  const std::string other_folder = shared + "/morvane-" + std::to_string(kSomeoneElse);

  // Someone left a logon.cmd of their own in the shared folder: both users
  // still start, each from a private folder.
  WriteFileBytes(shared + "/logon.cmd", "planted\r\n");
  ASSERT_EQ(chown((shared + "/logon.cmd").c_str(), kSomeoneElse, kSomeoneElse), 0);
  EXPECT_EQ(RunAs(kNobody, by_rule), "");
  EXPECT_EQ(RunAs(kSomeoneElse, by_rule), "");
  for (const std::string& folder : {nobody_folder, other_folder}) {
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"logon.cmd"}) << folder;
  }
  EXPECT_EQ(ReadFileBytes(shared + "/logon.cmd"), "planted\r\n");

  // The other user takes the name first, as a link to a folder of theirs or
  // as their own folder: refused, and nothing lands there.
  fs::remove_all(nobody_folder);
  fs::create_symlink(other_folder, nobody_folder);
  EXPECT_EQ(RunAs(kNobody, by_rule), "Dateizugriff verweigert");
  fs::remove(nobody_folder);
  fs::create_directory(nobody_folder);
  ASSERT_EQ(chown(nobody_folder.c_str(), kSomeoneElse, kSomeoneElse), 0);
  ASSERT_EQ(chmod(nobody_folder.c_str(), 0777), 0);
  EXPECT_EQ(RunAs(kNobody, by_rule), "Dateizugriff verweigert");
  EXPECT_TRUE(fs::is_empty(nobody_folder));
  EXPECT_EQ(ListFolder(other_folder), std::vector<std::string>{"logon.cmd"});
}

TEST_F(HostileFolderTest, FullDisk) {
  const std::string full = dir_ / "full";
  fs::create_directory(full);
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
    GTEST_SKIP() << "can't mount a small tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{full};
  WriteFileBytes(full + "/logon.cmd", "earlier\r\n");
  {
    // Fill what is left.
    int fd = open((full + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
  }
  WriteFileBytes(tpl(), "1\n2\n3\n4\n" + std::string(100000, 'x') + "\n");
  EXPECT_EQ(StartAction(full, tpl()), "E/A-Fehler 28");
  EXPECT_EQ(ReadFileBytes(full + "/logon.cmd"), "earlier\r\n");
  EXPECT_EQ(ListFolder(full), (std::vector<std::string>{"filler", "logon.cmd"}));
  // Room again: the next run works.
  fs::remove(full + "/filler");
  EXPECT_EQ(StartAction(full, tpl()), "");
}

TEST_F(HostileFolderTest, PathsLongerThanTheSystemAllows) {
  // A folder name past NAME_MAX, and a path past PATH_MAX.
  EXPECT_EQ(StartAction(dir_ / std::string(300, 'n'), tpl()), "Ungültiger Dateiname");
  EXPECT_EQ(StartAction(std::string(5000, '/'), tpl()), "Ungültiger Dateiname");
  EXPECT_EQ(StartAction(temp(), dir_ / std::string(300, 't')), "Ungültiger Dateiname");

  // A real folder so deep that logon.cmd just fits but the new file that
  // replaces it does not: refused as a whole, nothing left behind.
  std::string deep = temp();
  const std::size_t wanted = 4095 - std::strlen("/logon.cmd") - 2;
  while (deep.size() + 2 <= wanted) {
    deep += "/" + std::string(std::min<std::size_t>(200, wanted - deep.size() - 1), 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << std::strerror(errno);
  }
  EXPECT_EQ(StartAction(deep, tpl()), "Ungültiger Dateiname");
  EXPECT_TRUE(fs::is_empty(deep));
}

TEST_F(HostileFolderTest, TemplateThatIsNoRegularFile) {
  WriteFileBytes(script(), "earlier\r\n");
  const std::string fifo = dir_ / "fifo.tpl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer that holds the FIFO open and never writes would block a read.
  int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string rows[] = {fifo, "/dev/zero"};
  for (const std::string& path : rows) {
    EXPECT_EQ(StartAction(temp(), path), "Dateizugriff verweigert") << path;
    EXPECT_EQ(ReadFileBytes(script()), "earlier\r\n");
    EXPECT_EQ(ListFolder(temp()), std::vector<std::string>{"logon.cmd"});
  }
  close(writer);
}

}  // namespace
}  // namespace morvane
