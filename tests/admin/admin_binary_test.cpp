// Runs the built morvane-admin the way an administrator does: real files in a
// temporary folder, the password on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/scramble.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/profile.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;

// The exit status is -1 when system() reports no normal exit, a value none of the tests expects,
// so such a run fails its check.
struct Result {
  int status;
  std::string out;
  std::string err;
};

class AdminTest : public ::testing::Test {
 protected:
  // Runs the tool through the shell, with files in dir_ as its standard input, output and error.
  // Each argument is quoted on its own, so blanks and quotes in it reach the tool unchanged.
  // Without input the tool reads an empty file, and so meets the end of input at once. The three
  // files stay in the folder until the next call replaces them.
  Result Admin(const std::vector<std::string>& args, const std::string& input = "") {
    WriteFileBytes(dir_ / "stdin", input);
    std::string command = ShellQuote(MORVANE_ADMIN_PATH);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    command +=
        " <" + ShellQuote(dir_ / "stdin") + " >" + ShellQuote(dir_ / "stdout") + " 2>" + ShellQuote(dir_ / "stderr");
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(dir_ / "stdout"),
            ReadFileBytes(dir_ / "stderr")};
  }

  std::string Settings() const { return dir_ / "morvane.ini"; }

  // A settings file with these users and their passwords, scrambled with the
  // build's key, and a template.
  void Deploy(const std::string& options, const std::string& tpl) {
    // UnscrambleText scrambles here and unscrambles in the checks: applied twice, it gives the
    // text back. The options must end with a line end, or [user] would not start a line of its
    // own.
    WriteFileBytes(Settings(), options + "[user]\r\njdoe=" + UnscrambleText("geheim") + "\r\n");
    WriteFileBytes(dir_ / "logon.tpl", tpl);
  }

  TempDir dir_;
};

const char kOptions[] = "[Options]\r\nFWsite=vpn.example.com\r\nskript=logon.tpl\r\n";
// Not a command file ("@" first), whose password lines check judges as cmd's.
const char kTemplate[] =
    "echo off\r\n"
    "vpnclient connect %s user %s pwd %s\r\n"
    "rem\r\n"
    "echo %1:s\r\n"
    "del \"%~f0\"\r\n";

TEST_F(AdminTest, SetPasswordChangesOnlyTheUsersEntry) {
  const std::string before =
      "; Morvane settings\r\n[Options]\r\nFWsite=vpn.example.com\r\nskript=logon.tpl\r\n\r\n"
      "[user]\r\njdoe=old\r\n; anna is on leave\r\nbob=b\r\n";
  WriteFileBytes(Settings(), before);
  chmod(Settings().c_str(), 0640);

  Result result = Admin({"set-password", Settings(), "jdoe"}, "s3cr%t\"pw\n");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string after = ReadFileBytes(Settings());
  std::string expected = before;
  // The first 'old' in the text is the value of jdoe, so the rest, line ends included, must come
  // back byte for byte.
  expected.replace(expected.find("old"), 3, UnscrambleText("s3cr%t\"pw"));
  EXPECT_EQ(after, expected);
  EXPECT_EQ(UnscrambleText(ProfileLookup(after, "user", "jdoe")), "s3cr%t\"pw");
  struct stat info;
  ASSERT_EQ(stat(Settings().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A new user in a new file: created, readable by the users who run the launcher.
  const std::string fresh = dir_ / "new.ini";
  // The input ends in CR LF here and in a bare LF above; neither may become part of the password,
  // so just 'pw' is stored.
  ASSERT_EQ(Admin({"set-password", fresh, "anna"}, "pw\r\n").status, 0);
  EXPECT_EQ(ReadFileBytes(fresh), "[user]\r\nanna=" + UnscrambleText("pw") + "\r\n");
  ASSERT_EQ(stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Reads what the program shows on the terminal until `token` appears (or 5
// seconds pass, or the program closes it).
bool ReadUntil(int terminal, std::string& seen, const std::string& token) {
  // A turn counts as 100 ms even when poll returns early with data, so the loop gives up after 51
  // turns at the latest. A token that is already in seen from an earlier call ends it without a
  // read.
  for (int waited = 0; seen.find(token) == std::string::npos; waited += 100) {
    if (waited > 5000) return false;
    struct pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[256];
    ssize_t got = read(terminal, chunk, sizeof chunk);
    // On Linux, reading a terminal whose other side is closed fails with EIO instead of returning
    // 0, so both results count as closed.
    if (got <= 0) return false;
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

TEST_F(AdminTest, SetPasswordOnATerminalAsksTwiceWithoutEcho) {
  // Through a link: the message names the file written.
  const std::string link = dir_ / "via.ini";
  // This test has written no morvane.ini, so the link points to nothing yet and the tool has to
  // create the file behind it. The relative target is resolved from the folder the link is in.
  ASSERT_EQ(symlink("morvane.ini", link.c_str()), 0);
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(MORVANE_ADMIN_PATH, "morvane-admin", "set-password", link.c_str(), "jdoe", nullptr);
    // Reached only when execl fails. _exit ends the child without the exit handlers and buffered
    // output it copied from the test process.
    _exit(127);
  }
  std::string seen;
  const std::string password = "typed-secret";
  // Wait for the prompt before typing: a terminal echoes what arrives while echo is still on, and
  // the password would then be in seen.
  EXPECT_TRUE(ReadUntil(terminal, seen, "New password for jdoe: ")) << seen;
  EXPECT_EQ(write(terminal, (password + "\n").data(), password.size() + 1), static_cast<ssize_t>(password.size() + 1));
  EXPECT_TRUE(ReadUntil(terminal, seen, "Retype the password: ")) << seen;
  EXPECT_EQ(write(terminal, (password + "\n").data(), password.size() + 1), static_cast<ssize_t>(password.size() + 1));
  // Waiting for the closing message also empties the terminal's buffer before waitpid. It must
  // name morvane.ini, although the tool was given via.ini.
  EXPECT_TRUE(ReadUntil(terminal, seen, "in " + Settings() + ".")) << seen;
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << seen;
  EXPECT_EQ(seen.find(password), std::string::npos) << "echoed: " << seen;
  EXPECT_EQ(UnscrambleText(ProfileLookup(ReadFileBytes(Settings()), "user", "jdoe")), password);
}

TEST_F(AdminTest, SetPasswordFailuresLeaveTheFileAlone) {
  const std::string before = "[Options]\n[user]\njdoe=old\n";
  WriteFileBytes(Settings(), before);
  struct Row {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;
  };
  // Status 2 stands for arguments the tool can't use, 1 for work it could not do. jdoe already has
  // a password here, so a failed run that wrote anything would show in the comparison with before.
  const Row rows[] = {
      {{"set-password", Settings(), "a=b"}, "pw\n", 2, "unusable user name"},
      {{"set-password", Settings()}, "pw\n", 2, "SETTINGS and USER are needed"},
      {{"set-password", Settings(), "jdoe"}, "", 1, "no password on standard input"},
      {{"set-password", Settings(), "jdoe"}, "\n", 1, "the password is empty"},
      // A byte that scrambles to a line end can't be stored.
      {{"set-password", Settings(), "jdoe"},
       std::string(1, static_cast<char>(ScrambleKey() ^ '\n')) + "\n",
       1,
       "can't store the password in " + Settings()},
      {{"set-password", dir_ / "missing/morvane.ini", "jdoe"}, "pw\n", 1, "No such file or directory"},
  };
  for (const Row& row : rows) {
    Result result = Admin(row.args, row.input);
    EXPECT_EQ(result.status, row.status) << row.message;
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    EXPECT_EQ(ReadFileBytes(Settings()), before) << row.message;
  }
  // The last three are Admin's own files. A lock file, a temporary copy or the folder 'missing'
  // left by a failed run would lengthen the list.
  EXPECT_EQ(testing::ListFolder(dir_.path().string()),
            (std::vector<std::string>{"morvane.ini", "stderr", "stdin", "stdout"}));

  // A file without [Options] is likely the template: refused unless forced.
  const std::string tpl = dir_ / "logon.tpl";
  WriteFileBytes(tpl, kTemplate);
  Result refused = Admin({"set-password", tpl, "jdoe"}, "pw\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(tpl + " has no [Options] section"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFileBytes(tpl), kTemplate);
  EXPECT_EQ(Admin({"set-password", "--force", tpl, "jdoe"}, "pw\n").status, 0);
  EXPECT_EQ(UnscrambleText(ProfileLookup(ReadFileBytes(tpl), "user", "jdoe")), "pw");
}

// A second writer waits for the first, a bounded time, then names it; the
// lock file goes with the change that made it.
TEST_F(AdminTest, SetPasswordWaitsForTheLockThenNamesItsHolder) {
  WriteFileBytes(Settings(), kOptions);
  const std::string lock_path = Settings() + ".lock";
  {
    // fcntl locks belong to a process and aren't inherited by a child, so the tool meets this one
    // as a stranger's. Closing the file ends the lock, which is why the descriptor lives in its
    // own block.
    FileDescriptor lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Start and length stay 0 from the braces, which to fcntl means the whole file, however long
    // it gets.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lock.get(), F_SETLK, &whole), 0);
    const auto start = std::chrono::steady_clock::now();
    Result blocked = Admin({"set-password", Settings(), "jdoe"}, "pw\n");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("process " + std::to_string(getpid())), std::string::npos) << blocked.err;
    EXPECT_NE(blocked.err.find("nothing was changed"), std::string::npos) << blocked.err;
    EXPECT_GE(waited, std::chrono::seconds(9));
    EXPECT_EQ(ReadFileBytes(Settings()), kOptions);
  }
  ASSERT_EQ(Admin({"set-password", Settings(), "jdoe"}, "pw\n").status, 0);
  EXPECT_EQ(UnscrambleText(ProfileLookup(ReadFileBytes(Settings()), "user", "jdoe")), "pw");
  // The file was made by the test, not by the tool, and still has to be gone after the change that
  // succeeded.
  EXPECT_EQ(access(lock_path.c_str(), F_OK), -1);
}

// What another account owns or may write is refused, naming it and its
// owner; --allow-others writes such a file in its folder, but never follows a
// link there, nor fills a missing or empty file. Needs root, to give files
// away.
TEST_F(AdminTest, SetPasswordRefusesWhatAnotherAccountControls) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
  // The account must have an entry in the user database, because its name is read from there for
  // the expected messages.
  const uid_t other = 65534;
  const std::string theirs = dir_ / "theirs";
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  const std::string target = dir_ / "made-by-root";
  const std::string link = theirs + "/link.ini";
  const std::string file = theirs + "/morvane.ini";
  const std::string empty = theirs + "/empty.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  WriteFileBytes(file, kOptions);
  WriteFileBytes(empty, "");
  // The link is left out and stays root's: what makes it refused is the folder, whose owner could
  // replace what is in it.
  for (const std::string& path : {theirs, file, empty}) ASSERT_EQ(lchown(path.c_str(), other, other), 0);
  const std::string owner = "belongs to " + std::string(getpwuid(other)->pw_name);
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Row rows[] = {
      {{"set-password", link, "jdoe"}, 1, link + " is a link, and " + theirs + " is not root's alone (it " + owner},
      {{"set-password", "--allow-others", link, "jdoe"}, 1, link + " is a link"},
      {{"set-password", file, "jdoe"}, 1, "refused to write " + file + ", which other accounts control: " + theirs},
      {{"set-password", "--allow-others", empty, "jdoe"}, 1, "refused to make " + empty + " anew"},
      {{"set-password", "--allow-others", theirs + "/new.ini", "jdoe"}, 1, "refused to make " + theirs + "/new.ini"},
      {{"set-password", "--allow-others", file, "jdoe"}, 0, ""},
  };
  for (const Row& row : rows) {
    Result result = Admin(row.args, "pw\n");
    EXPECT_EQ(result.status, row.status) << row.args[row.args.size() - 2] << ": " << result.err;
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
  }
  // Had the tool followed the link, it would have created this file as root in a folder the other
  // account doesn't own.
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
  EXPECT_EQ(ReadFileBytes(empty), "");
  EXPECT_EQ(UnscrambleText(ProfileLookup(ReadFileBytes(file), "user", "jdoe")), "pw");
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // Written by root, the file must still belong to the other account, which a plain replacement by
  // a new file would have changed.
  EXPECT_EQ(info.st_uid, other);
}

TEST_F(AdminTest, CheckReportsEachFindingWithItsPlace) {
  const std::string ini = Settings();
  const std::string tpl = dir_ / "logon.tpl";
  // A password scrambled with another key turns into lower-case letters'
  // control-character twins.
  const std::string wrong_key_password = UnscrambleText("geheim", ScrambleKey() ^ 0x60);
  struct Row {
    const char* what;
    std::string settings;
    std::string tpl;  // not written when empty
    std::string findings;
  };
  const Row rows[] = {
      {"template missing", kOptions, "", ini + ":3: the template " + tpl + " can't be opened: Datei nicht gefunden\n"},
      {"absolute skript", "[Options]\nFWsite=vpn\nskript=/etc/logon.tpl\n", "",
       ini + ":3: the template " + dir_.path().string() + "//etc/logon.tpl can't be opened: Ungültiger Dateiname" +
           " (skript is taken relative to the settings file's folder)\n"},
      {"FWsite missing, skript empty", "[Options]\nskript=\n", kTemplate,
       ini + ":1: [Options] has no FWsite entry\n" + ini + ":2: skript is empty\n"},
      {"no Options section", "; nothing\n\n", "", ini + ":2: no [Options] section: FWsite and skript are missing\n"},
      {"directives that fail at run time", kOptions, "1\n%s %s %d\n3\n%2:s\n",
       tpl + ":2: line 2 fails at run time with: Format '%d' ungültig oder nicht kompatibel mit Argument\n" + tpl +
           ":4: line 4 fails at run time with: Kein Argument für Format '%2:s'\n"},
      // "%.0s" takes the user name but shows nothing of it; a "*" takes the
      // password as a width of 0.
      {"unused arguments", kOptions, "1\n%s %.0s\n3\n%*s\n",
       tpl + ":2: unused argument: the password is inserted in neither line 2 nor line 4\n"},
      {"wrong key", kOptions + std::string("[user]\nanna=") + wrong_key_password + "\n", kTemplate,
       ini +
           ":5: the password of 'anna' unscrambles to control characters: was it scrambled with another key "
           "than this build's " +
           [] {
             // The key belongs to the build, so the text is put together at run time, high half
             // first: a key of 10 gives 0x0A.
             const char* hex = "0123456789ABCDEF";
             return std::string("0x") + hex[ScrambleKey() >> 4] + hex[ScrambleKey() & 15];
           }() +
           "?\n"},
      {"short template", kOptions, "1\r\n%s %s %s\r\n",
       tpl + ":2: the template has only 2 line(s): lines 1 to 4 have fixed roles, and the launcher still writes "
             "four, the first missing one empty and any further one as a Ctrl-Z byte\n"},
      {"byte-order mark in the settings", "\xEF\xBB\xBF[Options]\nFWsite=vpn\nskript=logon.tpl\n", kTemplate,
       ini +
           ":1: the file starts with a UTF-8 byte-order mark, which hides the section [Options] on this line from "
           "the launcher; save the file without it\n" +
           ini + ":3: no [Options] section: FWsite and skript are missing\n"},
      {"byte-order mark in the template", kOptions, "\xEF\xBB\xBF@echo off\n%s %s %s\n3\n4\n",
       tpl + ":1: the template starts with a UTF-8 byte-order mark, which the launcher copies into the logon "
             "script's first line; save the template without it\n"},
      {"entries the launcher ignores", kOptions + std::string("[user]\njdoe=a\nJDOE=b\n[options]\nFWsite=other\n"),
       kTemplate,
       ini + ":6: this entry for 'JDOE' is ignored: the one in line 5 counts\n" + ini +
           ":7: this [options] section is ignored: only the first one, in line 1, counts\n"},
  };
  for (const Row& row : rows) {
    // The template of the row before would still be there, and rows with an empty tpl need it to
    // be missing.
    std::remove(tpl.c_str());
    WriteFileBytes(ini, row.settings);
    if (!row.tpl.empty()) WriteFileBytes(tpl, row.tpl);
    Result result = Admin({"check", ini});
    EXPECT_EQ(result.out, row.findings) << row.what;
    EXPECT_EQ(result.status, 1) << row.what;
  }

  Deploy(kOptions, kTemplate);
  Result clean = Admin({"check", ini});
  EXPECT_EQ(clean.out, ini + ": no findings\n");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(Admin({"check", dir_ / "nothing.ini"}).status, 2);
  EXPECT_EQ(Admin({"check"}).status, 2);
}

// cmd parses every line it runs: a password there loses its % and quotes,
// arrives in another code page and shows on a command line. The sample's
// data lines, which line 1 jumps over, carry any password.
TEST_F(AdminTest, CheckWarnsOfAPasswordOnALineCmdRuns) {
  const std::string ini = Settings();
  const std::string tpl = dir_ / "logon.tpl";
  // Each user's password stands for one case: jdoe's has plain letters, anna's a '%', bob's ends
  // in a backslash, clara's has a byte outside ASCII and dirk's an '&'. In quotes bob's is
  // reported, since the backslash would meet the closing quote, and dirk's is not; without quotes
  // it is the other way round.
  WriteFileBytes(ini, kOptions + std::string("[user]\r\njdoe=") + UnscrambleText("geheim") +
                          "\r\nanna=" + UnscrambleText("50%off") + "\r\nbob=" + UnscrambleText("secret\\") +
                          "\r\nclara=" + UnscrambleText("M\xFCller") + "\r\ndirk=" + UnscrambleText("a&b") + "\r\n");
  struct Row {
    const char* what;
    std::string tpl;
    std::vector<std::string> findings;  // "LINE: the start of the message"
  } rows[] = {
      {"quoted on an executed line",
       "@echo off\r\nvpncli \"%0:s\" -password \"%2:s\"\r\n3\r\n%1:s\r\n",
       {"2: line 2 puts the password on a line cmd runs", "2: the password of 'anna' holds a '%'",
        "2: the password of 'bob' holds a '\\' at its end", "2: the password of 'clara' holds a letter outside ASCII"}},
      {"unquoted, on line 4",
       "@echo off\r\nrem %0:s\r\n3\r\nvpncli %1:s %0:s\r\n",
       {"4: line 4 puts the password", "4: the password of 'anna' holds a '%'",
        "4: the password of 'clara' holds a letter outside ASCII",
        "4: the password of 'dirk' holds a space or one of & | < > ^ ( ) , ; ="}},
      {"the label before the password's line",
       "@goto go\r\n%0:s\r\n:go\r\n%1:s|%0:s\r\nexit\r\n",
       {"4: line 4 puts the password", "4: the password of 'anna' holds a '%'",
        "4: the password of 'clara' holds a letter outside ASCII", "4: the password of 'dirk' holds a space"}},
      {"data lines line 1 jumps over", "@ GOTO :Go\r\n%0:s\r\n3\r\n%1:s|%0:s\r\n  :go\r\nexit\r\n", {}},
      {"not a command file", "read x\n%s %s %s\n3\n%s\n", {}},
  };
  for (const Row& row : rows) {
    WriteFileBytes(tpl, row.tpl);
    Result result = Admin({"check", ini});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(result.out.substr(at, end - at));
    }
    // A clean run still prints its one 'no findings' line, hence at least 1. ASSERT stops the test
    // here, as the loop below would read past the end of a shorter list.
    ASSERT_EQ(lines.size(), std::max<std::size_t>(row.findings.size(), 1)) << row.what << ":\n" << result.out;
    for (std::size_t i = 0; i < row.findings.size(); ++i) {
      // rfind with position 0 can match at the start alone, which makes this a test for the
      // beginning of the line.
      EXPECT_EQ(lines[i].rfind(tpl + ":" + row.findings[i], 0), 0u) << row.what << ":\n" << lines[i];
    }
    EXPECT_EQ(result.status, row.findings.empty() ? 0 : 1) << row.what;
    EXPECT_EQ(result.out.find("geheim"), std::string::npos) << "a password shown";
  }
}

TEST_F(AdminTest, RenderMasksThePasswordUnlessAskedNotTo) {
  Deploy(kOptions, kTemplate);
  const std::string script =
      "echo off\r\n"
      "vpnclient connect vpn.example.com user jdoe pwd ******\r\n"
      "rem\r\n"
      "echo jdoe\r\n"
      "del \"%~f0\"\r\n";
  Result masked = Admin({"render", Settings(), "jdoe"});
  EXPECT_EQ(masked.status, 0) << masked.err;
  EXPECT_EQ(masked.out, script);

  Result shown = Admin({"render", "--show-password", Settings(), "jdoe"});
  // Both searches must find the same position, so the text before the password keeps its length.
  // The sizes agree because 'geheim' and the mask are both six characters long.
  EXPECT_EQ(shown.out.find("pwd geheim\r\n"), script.find("pwd ******\r\n"));
  EXPECT_EQ(shown.out.size(), script.size());
  EXPECT_EQ(ReadFileBytes(dir_ / "logon.tpl"), kTemplate);  // nothing written beside the template

  Result unknown = Admin({"render", Settings(), "nobody"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_NE(unknown.out.find("user nobody pwd \r\n"), std::string::npos);
  EXPECT_NE(unknown.err.find("holds no password for 'nobody'"), std::string::npos);

  WriteFileBytes(dir_ / "logon.tpl", "1\n%x\n");
  Result failing = Admin({"render", Settings(), "jdoe"});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.out, "");
  EXPECT_EQ(failing.err,
            "morvane-admin: render: the launcher would stop with this message: Format '%x' ungültig oder nicht "
            "kompatibel mit Argument (run 'morvane-admin check " +
                Settings() + "' to find the cause)\n");
}

// On a terminal the script is shown line by line, the bytes a template's
// author chose shown, never replayed on root's terminal; to a file or a
// pipe it stays the exact script.
TEST_F(AdminTest, RenderShowsATemplatesControlBytesOnATerminalOnly) {
  // ESC ]0; text BEL sets the window title on common terminals: a sequence that would act, not
  // just show, if it came through raw.
  Deploy(kOptions, "\x1b]0;owned\x07\r\n%s\r\nrem\r\n%1:s\r\n");
  const std::string script = "\x1b]0;owned\x07\r\nvpn.example.com\r\nrem\r\njdoe\r\n";
  EXPECT_EQ(Admin({"render", Settings(), "jdoe"}).out, script);
  int terminal = -1;
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(MORVANE_ADMIN_PATH, "morvane-admin", "render", Settings().c_str(), "jdoe", nullptr);
    _exit(127);
  }
  std::string seen;
  EXPECT_TRUE(ReadUntil(terminal, seen, "jdoe")) << seen;
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
  // The doubled backslashes expect the four visible characters \x1b in place of the one byte,
  // while the line ends remain real CR LF.
  EXPECT_NE(seen.find("\\x1b]0;owned\\x07\r\nvpn.example.com\r\n"), std::string::npos) << seen;
}

// The tool's own messages name the file, the cause and, where there is one,
// the fix; the launcher's German text only as what the user would see.
TEST_F(AdminTest, UnreadableSettingsAreNamedWithTheirCause) {
  Deploy(kOptions, kTemplate);
  const std::string missing = dir_ / "nosuch.ini";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // An unreadable file gives 1 from render but 2 from check, where 1 already means that there are
  // findings.
  const Row rows[] = {
      {{"render", missing},
       1,
       "morvane-admin: render: can't read the settings file " + missing +
           ": No such file or directory (the launcher would stop with \"Dateizugriff verweigert\")\n"},
      {{"check", missing}, 2, "morvane-admin: check: can't read the settings file " + missing + ": No such file"},
      {{"check", dir_.path().string()}, 2, "it is a folder; name the settings file in it, e.g. "},
  };
  for (const Row& row : rows) {
    Result result = Admin(row.args);
    EXPECT_EQ(result.status, row.status) << row.message;
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    // The launcher's text for a missing file belongs to the template; for the settings file it
    // says 'Dateizugriff verweigert', as the first row expects.
    EXPECT_EQ(result.err.find("Datei nicht gefunden"), std::string::npos) << result.err;
  }
}

TEST_F(AdminTest, EveryCommandHasHelpAndRejectsBadArguments) {
  // A command the tool gains is not tested here until its name is added to this list.
  for (const char* command : {"set-password", "check", "render", "protect", "check-group"}) {
    Result help = Admin({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find(std::string("morvane-admin ") + command + " - "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("EXIT STATUS"), std::string::npos) << command;
    // Asked the other ways round, the same page.
    for (const char* first : {"help", "--help", "-h"}) {
      Result same = Admin({first, command});
      EXPECT_EQ(same.status, 0) << first << " " << command;
      EXPECT_EQ(same.out, help.out) << first << " " << command;
    }

    Result bad = Admin({command, "--no-such-option", "x"});
    EXPECT_EQ(bad.status, 2) << command;
    EXPECT_EQ(bad.err, std::string("morvane-admin: ") + command + ": unrecognized option '--no-such-option'\n" +
                           "Try 'morvane-admin " + command + " --help' for more information.\n");
  }
  EXPECT_EQ(Admin({"--help"}).status, 0);
  EXPECT_EQ(Admin({"help"}).out, Admin({"--help"}).out);
  EXPECT_EQ(Admin({"help", "frobnicate"}).status, 2);
  EXPECT_EQ(Admin({"frobnicate"}).status, 2);
  EXPECT_EQ(Admin({}).status, 2);
}

}  // namespace
}  // namespace morvane
