#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/replacement_file_posix.h"
#include "core/system.h"
#include "tests/support/scoped_env_posix.h"
#include "tests/support/test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(PosixSystemTest, IdentityOfTheRunningProgram) {
  auto system = MakeNativeSystem();
  EXPECT_EQ(fs::path(system->ExecutablePath()).filename(), "morvane_core_tests");
  struct passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(system->UserName(), entry->pw_name);
}

TEST(PosixSystemTest, TempFolderIsTheUsersOwn) {
  TempDir dir;
  auto system = MakeNativeSystem();
  const std::string runtime = dir / "runtime";
  const std::string open_runtime = dir / "open-runtime";
  const std::string private_tmp = dir / "private-tmp";
  const std::string shared_tmp = dir / "shared-tmp";
  for (const std::string& folder : {runtime, open_runtime, private_tmp, shared_tmp}) fs::create_directory(folder);
  chmod(runtime.c_str(), 0700);
  chmod(open_runtime.c_str(), 0755);
  chmod(private_tmp.c_str(), 0755);
  chmod(shared_tmp.c_str(), 01777);
  const std::string own = "/morvane-" + std::to_string(geteuid());

  using Env = std::optional<std::string>;
  const Env unset;
  struct Row {
    Env temp;
    Env runtime;
    Env tmpdir;
    std::string expected;
  } rows[] = {
      {"/a", runtime, "/b", "/a"},  // temp first, as it names the folder on Windows
      {"/a//", unset, unset, "/a"},
      {"/", unset, unset, ""},
      {"", runtime, shared_tmp, runtime},
      {unset, runtime + "/", unset, runtime},
      // A runtime folder others may enter (or none at all) is passed over.
      {unset, open_runtime, private_tmp + "/", private_tmp},
      {unset, dir / "missing", private_tmp, private_tmp},
      // A folder others may write to gets a folder of the user's own.
      {unset, unset, shared_tmp, shared_tmp + own},
      {unset, "", unset, "/tmp" + own},
      {unset, unset, "", "/tmp" + own},
  };
  auto show = [](const Env& value) { return value ? "'" + *value + "'" : std::string("(unset)"); };
  for (const Row& row : rows) {
    ScopedEnv temp("temp", row.temp ? row.temp->c_str() : nullptr);
    ScopedEnv runtime_env("XDG_RUNTIME_DIR", row.runtime ? row.runtime->c_str() : nullptr);
    ScopedEnv tmpdir("TMPDIR", row.tmpdir ? row.tmpdir->c_str() : nullptr);
    EXPECT_EQ(system->TempFolder(), row.expected)
        << "temp=" << show(row.temp) << " XDG_RUNTIME_DIR=" << show(row.runtime) << " TMPDIR=" << show(row.tmpdir);
  }
  struct stat info;
  ASSERT_EQ(lstat((shared_tmp + own).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(PosixSystemTest, OpenErrorsMapByMeaning) {
  TempDir dir;
  auto system = MakeNativeSystem();
  WriteFileBytes(dir / "file", "x");
  struct Row {
    std::string path;
    const char* message;
  } rows[] = {
      {dir / "missing", "Datei nicht gefunden"},           {dir / "missing-folder/file", "Ungültiger Dateiname"},
      {dir / "file/below-a-file", "Ungültiger Dateiname"}, {dir / std::string(300, 'n'), "Ungültiger Dateiname"},
      {dir.path().string(), "Dateizugriff verweigert"},
  };
  for (const Row& row : rows) {
    try {
      system->OpenRead(row.path);
      ADD_FAILURE() << "opened " << row.path;
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.Message(), row.message) << row.path;
      EXPECT_NE(error.Code(), 0);
    }
  }
}

TEST(PosixSystemTest, FifoTemplateDoesNotHang) {
  TempDir dir;
  auto system = MakeNativeSystem();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Not even when a writer holds it open and never writes: it is refused.
  int writer = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  try {
    system->OpenRead(dir / "fifo");
    ADD_FAILURE() << "opened a FIFO";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Message(), "Dateizugriff verweigert");
  }
  close(writer);
}

TEST(PosixSystemTest, ReplacementAppearsOnlyOnCommit) {
  TempDir dir;
  auto system = MakeNativeSystem();
  const std::string target = dir / "logon.cmd";
  WriteFileBytes(target, "old");
  {
    auto out = system->CreateReplacement(target);
    out->Write("new", 3);
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(testing::ListFolder(dir.path().string()).size(), 2u);
  }
  EXPECT_EQ(testing::ListFolder(dir.path().string()), std::vector<std::string>{"logon.cmd"});
  EXPECT_EQ(ReadFileBytes(target), "old");
  auto out = system->CreateReplacement(target);
  out->Write("new", 3);
  out->Commit();
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(testing::ListFolder(dir.path().string()), std::vector<std::string>{"logon.cmd"});
}

// The process ids of this process's children, as the system lists them for
// its threads, each followed by a space; empty when it has none. A thread
// (GIO's helpers come and go) may end between the listing and the read; an
// ended thread has no children to list.
std::string ChildrenOfThisProcess() {
  std::string children;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream file(task.path() / "children", std::ios::binary);
    children.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return children;
}

// The stand-in opener on PATH records its arguments into a file; a stand-in
// kde-open5 beside it records its name first. This build's script has no
// installed file type, so where the launcher would open it through GIO it
// leaves it to xdg-open; KDE's own opener is started directly when there is
// one, and xdg-open is asked when there is none.
TEST(PosixSystemTest, OpensTheDocumentWithTheDesktopsOpenerFromPath) {
  struct Row {
    const char* desktop;
    const char* kde_version;
    bool kde_opener_present;
    const char* expected_prefix;
  } rows[] = {
      {nullptr, nullptr, true, ""},      // no desktop: GIO finds no type of ours
      {"GNOME", nullptr, true, ""},      // as above
      {"LXDE", nullptr, true, ""},       // a desktop xdg-open knows better
      {"KDE", "5", true, "kde-open5 "},  // KDE's own opener, without xdg-open
      {"KDE", "5", false, ""},           // none installed: xdg-open says what it can
      {"KDE", nullptr, true, ""},        // no version: xdg-open's to tell
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.desktop ? row.desktop : "(none)") << " version "
                                      << (row.kde_version ? row.kde_version : "(none)") << " kde-open5 "
                                      << row.kde_opener_present);
    TempDir dir;
    const std::string record = dir / "opened.txt";
    fs::create_directory(dir / "bin");
    if (row.kde_opener_present) {
      WriteFileBytes(dir / "bin/kde-open5", "#!/bin/sh\nprintf 'kde-open5 ' >>\"$MORVANE_OPENER_LOG\"\nexec " +
                                                std::string(MORVANE_STAND_IN_DIR) + "/xdg-open \"$@\"\n");
      fs::permissions(dir / "bin/kde-open5", fs::perms::owner_all);
    }
    // Only the stand-ins: the machine's own kde-open5 must not answer.
    const std::string path = (dir / "bin") + ":" + MORVANE_STAND_IN_DIR;
    ScopedEnv env_path("PATH", path.c_str());
    ScopedEnv env_log("MORVANE_OPENER_LOG", record.c_str());
    ScopedEnv env_desktop("XDG_CURRENT_DESKTOP", row.desktop);
    ScopedEnv env_version("KDE_SESSION_VERSION", row.kde_version);
    auto system = MakeNativeSystem();
    const std::string document = dir / "dir with spaces/logon.cmd";
    system->OpenDocument(document);
    auto complete = [&] { return fs::exists(record) && ReadFileBytes(record).ends_with("\n"); };
    for (int i = 0; i < 200 && !complete(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(complete());
    EXPECT_EQ(ReadFileBytes(record), std::string(row.expected_prefix) + "1|" + document + "|\n");
    // The opener ended, and nothing of it stays behind as a zombie: it was
    // reaped without the caller waiting for it.
    for (int i = 0; i < 200 && !ChildrenOfThisProcess().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ChildrenOfThisProcess(), "");
  }
}

// Replacements written in many pieces are whole when committed, and not
// seen before.
TEST(PosixSystemTest, LargeReplacementsAreWholeWhenCommitted) {
  TempDir dir;
  const std::string target = dir / "big.txt";
  for (std::size_t size : {std::size_t{100}, std::size_t{20} << 20}) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    WriteFileBytes(target, "old");
    auto file = CreateReplacementFile(target);
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < size; i += 4096) bytes[i] = static_cast<char>('a' + i / 4096 % 26);
    for (std::size_t at = 0; at < size; at += 1 << 20) {
      file->Write(bytes.data() + at, std::min(size - at, std::size_t{1} << 20));
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    file->Commit();
    file.reset();
    EXPECT_EQ(ReadFileBytes(target), bytes);
    EXPECT_EQ(testing::ListFolder(dir.path().string()), std::vector<std::string>{"big.txt"});
  }
}

TEST(PosixSystemTest, MissingOpenerIsIgnored) {
  TempDir dir;
  ScopedEnv env_path("PATH", dir.path().c_str());
  auto system = MakeNativeSystem();
  EXPECT_NO_THROW(system->OpenDocument(dir / "logon.cmd"));
}

}  // namespace
}  // namespace morvane
