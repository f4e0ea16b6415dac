// Runs the built logon-script runner as the desktop does, on real files: what
// it runs, and every file it must not run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/files_posix.h"
#include "core/trusted/accounts_posix.h"
#include "core/trusted/io_posix.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;

struct Result {
  int status;
  std::string err;
};

class RunScriptTest : public ::testing::Test {
 protected:
  RunScriptTest() {
    fs::create_directory(folder());
    chmod(folder().c_str(), 0700);
    fs::create_directory(dir_ / "elsewhere");
  }

  // The runner on `path`, with `environment` (assignments for env) in place
  // of the folder variables, standard input from `input`.
  Result Run(const std::string& path, const std::string& environment, const std::string& input = "") {
    WriteFileBytes(dir_ / "stdin", input);
    const std::string command = "env -u temp -u XDG_RUNTIME_DIR -u TMPDIR " + environment + " " +
                                ShellQuote(MORVANE_RUN_SCRIPT_PATH) + " " + ShellQuote(path) + " <" +
                                ShellQuote(dir_ / "stdin") + " 2>" + ShellQuote(dir_ / "stderr");
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(dir_ / "stderr")};
  }
  Result Run(const std::string& path) { return Run(path, "temp=" + ShellQuote(folder())); }

  // A script that leaves a marker when it runs at all.
  void WriteScript(const std::string& path, mode_t mode = 0600) {
    WriteFileBytes(path, "echo ran > " + ShellQuote(marker()) + "\r\n");
    chmod(path.c_str(), mode);
  }

  std::string folder() const { return dir_ / "folder"; }
  std::string script() const { return folder() + "/logon.cmd"; }
  std::string marker() const { return dir_ / "marker"; }

  TempDir dir_;
};

TEST_F(RunScriptTest, RunsTheScriptWithShLessTheCrBeforeEachLf) {
  // $0 is the script itself, so it can delete itself; a CR inside a line and
  // one at the very end are the script's own bytes and stay.
  WriteFileBytes(script(),
                 "IFS= read -r typed\r\n"
                 "printf '%s|%s|a\\rb\\n' \"$0\" \"$typed\" > " +
                     ShellQuote(marker()) +
                     "\r\n"
                     "printf 'x\rx\\n' >> " +
                     ShellQuote(marker()) +
                     "\r\n"
                     "rm -f -- \"$0\"\r\n"
                     "exit 7\r");
  chmod(script().c_str(), 0600);
  Result result = Run(script(), "temp=" + ShellQuote(folder()), "typed at the terminal\n");
  EXPECT_EQ(ReadFileBytes(marker()), script() + "|typed at the terminal|a\rb\nx\rx\n");
  // "exit 7\r" is no number to the shell: the script's own fault, reported as such.
  EXPECT_NE(result.status, 0);
  EXPECT_FALSE(fs::exists(script()));
  EXPECT_EQ(result.err.find("refusing"), std::string::npos) << result.err;
}

TEST_F(RunScriptTest, PassesTheScriptsExitStatusOn) {
  WriteFileBytes(script(), "exit 3\r\n");
  chmod(script().c_str(), 0600);
  EXPECT_EQ(Run(script()).status, 3);
}

TEST_F(RunScriptTest, RefusesEveryFileTheLauncherDidNotWriteForThisUser) {
  const std::string elsewhere = dir_ / "elsewhere/logon.cmd";
  const std::string shared = dir_ / "shared";
  const std::string link = dir_ / "link";
  struct Row {
    const char* what;
    std::function<void()> setup;
    std::string path;
    std::string environment;
    std::string reason;
  } rows[] = {
      {"outside the folder", [&] { WriteScript(elsewhere); }, elsewhere, "",
       "it is not the logon script in your own folder " + folder()},
      {"another name in the folder", [&] { WriteScript(folder() + "/start.cmd"); }, folder() + "/start.cmd", "",
       "it is not the logon script in your own folder " + folder()},
      {"readable by others", [&] { WriteScript(script(), 0644); }, script(), "",
       "its mode 0644 gives more than read and write to you alone"},
      {"executable", [&] { WriteScript(script(), 0700); }, script(), "",
       "its mode 0700 gives more than read and write to you alone"},
      {"a symbolic link",
       [&] {
         WriteScript(elsewhere);
         fs::create_symlink(elsewhere, script());
       },
       script(), "", "it is a symbolic link"},
      // The own script is there too: the path is judged by what it names.
      {"through a link to another folder",
       [&] {
         WriteScript(script());
         WriteScript(elsewhere);
         fs::create_symlink(dir_ / "elsewhere", link);
       },
       link + "/logon.cmd", "", "it is not the logon script in your own folder " + folder()},
      {"the own folder named through a link",
       [&] {
         WriteScript(script());
         fs::create_symlink(folder(), link);
       },
       link + "/logon.cmd", "temp=" + ShellQuote(link),
       "your own logon-script folder " + link + " is a link or no folder, owned by " + AccountShown(geteuid()) +
           "; name the folder itself in the variable that leads there (temp, XDG_RUNTIME_DIR or TMPDIR)"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(script().c_str(), 0600), 0); }, script(), "", "it is not a regular file"},
      {"a folder", [&] { fs::create_directory(script()); }, script(), "", "it is not a regular file"},
      {"missing", [] {}, script(), "", "it can't be opened: No such file or directory"},
      // With no folder named, a planted link where the user's own folder in
      // the shared one belongs: no folder is the user's, so nothing runs.
      {"no folder of the user's own",
       [&] {
         fs::create_directory(shared);
         chmod(shared.c_str(), 01777);
         fs::create_symlink(folder(), shared + "/morvane-" + std::to_string(geteuid()));
         WriteScript(script());
       },
       shared + "/morvane-" + std::to_string(geteuid()) + "/logon.cmd", "TMPDIR=" + ShellQuote(shared),
       "you have no logon-script folder of your own: " + shared + "/morvane-" + std::to_string(geteuid()) +
           " is yours but a link or no folder; remove it (rm " + shared + "/morvane-" + std::to_string(geteuid()) +
           ") and start again"},
      // Sparse: no disk is filled to test it.
      {"larger than any script Morvane writes",
       [&] {
         WriteScript(script());
         ASSERT_EQ(truncate(script().c_str(), (64 << 20) + 1), 0);
       },
       script(), "", "it is larger than 67108864 bytes, far more than any logon script Morvane writes"},
  };
  for (const Row& row : rows) {
    row.setup();
    Result result = Run(row.path, row.environment.empty() ? "temp=" + ShellQuote(folder()) : row.environment);
    EXPECT_EQ(result.status, 1) << row.what;
    EXPECT_EQ(result.err, "morvane: refusing to run " + row.path + ": " + row.reason +
                              ".\nOnly the logon script that Morvane writes for you is run.\n")
        << row.what;
    EXPECT_FALSE(fs::exists(marker())) << row.what;
    fs::remove_all(script());
    fs::remove_all(shared);
    fs::remove_all(link);
  }
}

TEST_F(RunScriptTest, RunsNoOtherScriptWhileLinksInThePathAreSwapped) {
  // Another account's folder with two links it swaps without pause: one to
  // the user's own folder, one to a folder holding a logon.cmd of the user's
  // own (a download, say). Any two lookups of the path may meet different
  // folders; only the own script may ever run.
  WriteFileBytes(script(), ":\n");
  chmod(script().c_str(), 0600);
  WriteScript(dir_ / "elsewhere/logon.cmd");
  // A folder of their own, so the swaps hold up no other lookup.
  fs::create_directory(dir_ / "lair");
  const std::string own = dir_ / "lair/own", other = dir_ / "lair/other";
  fs::create_symlink(folder(), own);
  fs::create_symlink(dir_ / "elsewhere", other);
  std::atomic<bool> stop = false;
  std::atomic<long> failed_swaps = 0;
  std::thread swapper([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0) ++failed_swaps;
    }
  });
  int tries = 0;
  while (tries < 150 && !fs::exists(marker())) {
    Run(own + "/logon.cmd");
    ++tries;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(failed_swaps, 0);
  EXPECT_FALSE(fs::exists(marker())) << "the other logon.cmd ran on try " << tries;
}

TEST_F(RunScriptTest, LeavesTheScriptsProgramsNoDescriptorOfItsText) {
  // The script's text holds the password; a program the script starts runs
  // on long after the script has deleted itself.
  const std::string secret = "pass-Word-9";
  WriteFileBytes(script(), "sleep 30 </dev/null >/dev/null 2>&1 &\necho $! >" + ShellQuote(marker()) +
                               "\npassword=" + secret + "\nrm -f \"$0\"\n");
  chmod(script().c_str(), 0600);
  Result result = Run(script());
  ASSERT_EQ(result.status, 0) << result.err;
  const pid_t child = std::stoi(ReadFileBytes(marker()));
  // Between its fork and its exec the child is still the shell, which holds
  // the text until exec closes it; judge the program itself.
  const std::string comm = "/proc/" + std::to_string(child) + "/comm";
  for (int waited = 0; ReadFileBytes(comm) != "sleep\n" && waited < 5000; waited += 10) usleep(10000);
  ASSERT_EQ(ReadFileBytes(comm), "sleep\n");
  std::string holding;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
    // Regular files only: a memory file is one, and a pipe or a terminal
    // would block.
    std::optional<Text> bytes = ReadWholeFile(entry.path());
    if (bytes && bytes->find(secret) != std::string::npos) {
      holding += entry.path().string() + " -> " + fs::read_symlink(entry.path()).string() + "\n";
    }
  }
  kill(child, SIGKILL);
  EXPECT_EQ(holding, "");
  EXPECT_FALSE(fs::exists(script()));
}

TEST_F(RunScriptTest, RefusesAnotherUsersScriptAndAnotherUsersTempFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteScript(script());
  ASSERT_EQ(chown(script().c_str(), 65534, 65534), 0);
  Result result = Run(script());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(": it belongs to another user."), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(marker()));

  // A TMPDIR that only its owner may write to is still its owner's: it may
  // open it, or swap what is in it, at any time.
  WriteScript(script());
  ASSERT_EQ(chown(folder().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(folder().c_str(), 0755), 0);
  result = Run(script(), "TMPDIR=" + ShellQuote(folder()));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(": you have no logon-script folder of your own: TMPDIR " + folder() + " belongs to " +
                            AccountShown(65534) + ", not to you, so nothing in it is yours; set TMPDIR to a folder " +
                            "of your own"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
}  // namespace morvane
