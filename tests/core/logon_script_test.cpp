/*
 * Exercises the start action, which reads the template named in a launcher record, fills in the
 * address, user and password, writes logon.cmd into the temp folder and asks the system to open
 * it. The fixture tests work on real files in a scratch folder, and their system records the
 * documents it is asked to open. The fault and path tests use a fake system that holds its files
 * in memory and can be told to fail. A failure must open nothing and leave an earlier script as it
 * was.
 */
#include "core/logon_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeOp;
using testing::FakeSystem;
using testing::ForwardingSystem;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The password holds a directive and both kinds of quote, so escaping it, or scanning the line
// again after filling it in, would change the expected text.
const LauncherRecord kRecord{"fw.example.com", "jdoe", "pa%s\"w'd", ""};

class LogonScriptTest : public ::testing::Test {
 public:  // the failure table's rows set the fixture up
  LogonScriptTest() {
    fs::create_directory(dir_.path() / "temp");
    system_.temp_folder = dir_ / "temp";
    record_.scriptfile = dir_ / "template.txt";
  }

  std::string ScriptPath() const { return (dir_.path() / "temp" / "logon.cmd").string(); }

  // Runs the start action and returns its error message ("" on success).
  std::string Run() {
    try {
      RunStartAction(system_, record_);
      return "";
    } catch (const Exception& error) {
      return error.Message();
    }
  }

  TempDir dir_;
  ForwardingSystem system_;
  LauncherRecord record_ = kRecord;
};

TEST_F(LogonScriptTest, WritesTheScriptAndOpensIt) {
  WriteFileBytes(record_.scriptfile,
                 "@echo off\n"
                 "vpnclient connect %s user %s pwd %s\r\n"
                 "rem line three %s\n"
                 "set CRED=%1:s/%0:s\n"
                 "del \"%~f0\"\r\n");
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(ReadFileBytes(ScriptPath()),
            "@echo off\r\n"
            "vpnclient connect fw.example.com user jdoe pwd pa%s\"w'd\r\n"
            "rem line three %s\r\n"
            "set CRED=jdoe/pa%s\"w'd\r\n"
            "del \"%~f0\"\r\n");
  ASSERT_EQ(system_.documents.size(), 1u);
  EXPECT_EQ(system_.documents[0], ScriptPath());
  EXPECT_EQ(ListFolder(dir_ / "temp"), std::vector<std::string>{"logon.cmd"});
}

TEST_F(LogonScriptTest, ScriptIsPrivateToItsOwnerAndReplacesALinkInsteadOfFollowingIt) {
  if (system_.PathDelimiters() != "/") GTEST_SKIP() << "owner-only modes and symbolic links are POSIX's";
  WriteFileBytes(record_.scriptfile, "1\n2\n3\n4\n");
  const std::string victim = dir_ / "victim.txt";
  WriteFileBytes(victim, "keep me");
  // The link sits where the script belongs: writing through it would overwrite the victim, so the
  // action has to put a new file in its place.
  fs::create_symlink(victim, ScriptPath());
  ASSERT_EQ(Run(), "");
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(ScriptPath()));
  struct stat info;
  ASSERT_EQ(stat(ScriptPath().c_str(), &info), 0);
  // Only the owner may read or write, since a filled-in script can contain the password in plain
  // text.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogonScriptTest, FailuresKeepTheEarlierScriptAndOpenNothing) {
  struct Row {
    const char* comment;
    std::function<void(LogonScriptTest&)> setup;
    std::string message;
  };
  const Row rows[] = {
      {"missing template", [](LogonScriptTest&) {}, "Datei nicht gefunden"},
      {"template in a missing folder",
       [](LogonScriptTest& t) { t.record_.scriptfile = t.dir_ / "nowhere/template.txt"; }, "Ungültiger Dateiname"},
      {"template is a folder",
       [](LogonScriptTest& t) { fs::create_directory(t.record_.scriptfile); }, "Dateizugriff verweigert"},
      {"empty skript: the executable's folder",
       [](LogonScriptTest& t) { t.record_.scriptfile = t.dir_.path().string() + "/"; }, "Dateizugriff verweigert"},
      {"d-directive in line 2",
       [](LogonScriptTest& t) { WriteFileBytes(t.record_.scriptfile, "1\n%d\n3\n4\n"); },
       "Format '%d' ungültig oder nicht kompatibel mit Argument"},
      {"fourth s-directive in line 2",
       [](LogonScriptTest& t) { WriteFileBytes(t.record_.scriptfile, "1\n%s %s %s %s\n3\n4\n"); },
       "Kein Argument für Format '%s'"},
      {"index 2 in line 4",
       [](LogonScriptTest& t) { WriteFileBytes(t.record_.scriptfile, "1\n2\n3\n%2:s\n5\n"); },
       "Kein Argument für Format '%2:s'"},
      {"temp folder missing",
       [](LogonScriptTest& t) {
         WriteFileBytes(t.record_.scriptfile, "1\n2\n3\n4\n");
         t.system_.temp_folder = t.dir_ / "no-temp";
       },
       "Ungültiger Dateiname"},
      {"logon.cmd is a folder",
       [](LogonScriptTest& t) {
         WriteFileBytes(t.record_.scriptfile, "1\n2\n3\n4\n");
         fs::remove(t.ScriptPath());
         fs::create_directory(t.ScriptPath());
       },
       "Dateizugriff verweigert"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    LogonScriptTest& t = *this;
    // The rows share one fixture, so what the row before changed is put back first. remove_all
    // copes with a file, a folder or nothing at the path, and some rows leave a folder. The
    // earlier script is written before setup runs, because the last row removes it again.
    t.record_ = kRecord;
    t.record_.scriptfile = dir_ / "template.txt";
    fs::remove_all(t.record_.scriptfile);
    fs::remove_all(t.ScriptPath());
    t.system_.temp_folder = dir_ / "temp";
    t.system_.documents.clear();
    WriteFileBytes(ScriptPath(), "earlier script\r\n");
    row.setup(t);
    EXPECT_EQ(Run(), row.message);
    EXPECT_TRUE(system_.documents.empty());
    // In the row where logon.cmd is a folder there are no bytes to compare.
    if (fs::is_regular_file(ScriptPath())) {
      EXPECT_EQ(ReadFileBytes(ScriptPath()), "earlier script\r\n");
    }
    // This lists the original temp folder even in the row that points the system elsewhere, so the
    // earlier script has to be there alone.
    EXPECT_EQ(ListFolder(dir_ / "temp"), std::vector<std::string>{"logon.cmd"});
  }
}

// A template many times the reader's and the writer's buffers comes out
// whole, and is whole at its path by the time the shell is asked to open it.
TEST_F(LogonScriptTest, ALongTemplateIsWholeWhenTheScriptIsOpened) {
  class ReadingSystem : public ForwardingSystem {
   public:
    // Reads the file inside the open call itself, so a script completed only afterwards would be
    // seen as short.
    void OpenDocument(const Text& document) override {
      ForwardingSystem::OpenDocument(document);
      at_open = ReadFileBytes(document);
    }
    std::string at_open;
  };
  for (std::size_t lines : {std::size_t{10}, std::size_t{1} << 20}) {
    SCOPED_TRACE(::testing::Message() << lines << " lines");
    ReadingSystem system;
    system.temp_folder = dir_ / "temp";
    std::string tail;
    std::string expected_tail;
    for (std::size_t i = 0; i < lines; ++i) {
      tail += "echo " + std::to_string(i) + "\n";
      expected_tail += "echo " + std::to_string(i) + "\r\n";
    }
    WriteFileBytes(record_.scriptfile, "1\n%s\n3\n4\n" + tail);
    RunStartAction(system, record_);
    EXPECT_EQ(system.at_open, "1\r\nfw.example.com\r\n3\r\n4\r\n" + expected_tail);
    EXPECT_EQ(system.documents.size(), 1u);
    EXPECT_EQ(ListFolder(dir_ / "temp"), std::vector<std::string>{"logon.cmd"});
  }
}

TEST(LogonScriptFaultTest, EveryFileOperationFailingLeavesNothingBehind) {
  const std::string script = "C:\\Temp\\logon.cmd";
  const FakeOp ops[] = {FakeOp::kOpenRead, FakeOp::kRead,  FakeOp::kCreate, FakeOp::kWrite,
                        FakeOp::kFlush,    FakeOp::kClose, FakeOp::kMove};
  struct Kind {
    IoErrorKind kind;
    int code;
    const char* message;
  } kinds[] = {
      {IoErrorKind::kNotFound, 2, "Datei nicht gefunden"},
      {IoErrorKind::kBadPath, 3, "Ungültiger Dateiname"},
      {IoErrorKind::kTooManyFiles, 4, "Zu viele geöffnete Dateien"},
      {IoErrorKind::kAccessDenied, 5, "Dateizugriff verweigert"},
      {IoErrorKind::kOther, 112, "E/A-Fehler 112"},  // disk full
      {IoErrorKind::kOther, 1117, "E/A-Fehler 1117"},  // I/O device error
  };
  // A long template makes the writer's buffer grow between its writes; a
  // fault after that leaves nothing behind either.
  for (std::size_t length : {std::size_t{100000}, std::size_t{9} << 20}) {
    const bool long_template = length > 100000;
    for (FakeOp op : ops) {
      for (const Kind& kind : kinds) {
        // The long template runs with codes 5 and 112 only, which adds 7 × 2 = 14 cases to the
        // short one's 7 × 6 = 42.
        if (long_template && kind.code != 5 && kind.code != 112) continue;
        SCOPED_TRACE(::testing::Message() << length << " bytes, op " << static_cast<int>(op) << ", " << kind.message);
        FakeSystem system;
        system.read_chunk = long_template ? 1 << 16 : 3;
        system.files["tpl"] = "1\n2\n3\n4\n" + std::string(length, 'x') + "\n";
        system.files[script] = "earlier";
        // The second read and write fail, so earlier ones have succeeded.
        int nth = (op == FakeOp::kRead || op == FakeOp::kWrite) ? 2 : 1;
        system.FailAt(op, nth, kind.kind, kind.code);
        try {
          RunStartAction(system, LauncherRecord{"fw", "u", "p", "tpl"});
          ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
          EXPECT_EQ(error.Message(), kind.message);
          EXPECT_EQ(error.Code(), kind.code);
        }
        EXPECT_EQ(system.open_handles, 0);
        EXPECT_TRUE(system.documents.empty());
        EXPECT_EQ(system.files[script], "earlier");
        // The two files are the template and the earlier script; a replacement left behind after
        // the fault would be a third.
        EXPECT_EQ(system.files.size(), 2u);
      }
    }
  }
}

TEST(LogonScriptPathTest, IsTheTempFolderAndLogonCmd) {
  FakeSystem system;
  EXPECT_EQ(LogonScriptPath(system), "C:\\Temp\\logon.cmd");
  system.temp_folder = "";  // "temp" unset: the current drive's root
  EXPECT_EQ(LogonScriptPath(system), "\\logon.cmd");
  system.temp_folder = "C:\\Dokumente und Einstellungen\\x\\Lokale Einstellungen\\Temp";
  // An empty template is valid: there are no lines to fill in, and the script is still opened.
  system.files["tpl"] = "";
  RunStartAction(system, LauncherRecord{"", "", "", "tpl"});
  ASSERT_EQ(system.documents.size(), 1u);
  EXPECT_EQ(system.documents[0], system.temp_folder + "\\logon.cmd");  // spaces, no quotes
}

}  // namespace
}  // namespace morvane
