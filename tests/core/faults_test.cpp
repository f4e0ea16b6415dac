// The start action over the real POSIX system, with the C library calls it
// makes failing one at a time: real files, real descriptors, and the errors
// a disk can't be made to give on demand (a failing fsync or close, a full
// disk halfway through, an I/O error).
//
// The calls are interposed in this test program: each one passes straight
// to the C library unless a fault is planned for it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "core/exceptions.h"
#include "core/logon_script.h"
#include "tests/support/test_support.h"

namespace {

// A short read or write moves an odd number of bytes, so the rest never
// lines up with a buffer.
constexpr size_t kShortIo = 4099;

enum class Call { kOpen, kRead, kWrite, kClose, kFsync, kRename, kMkostemp };

// What to do to the calls of one kind whose path matches `pattern` (a part
// of the path, or its end when the pattern ends with "$").
struct Plan {
  bool armed = false;
  Call call = Call::kOpen;
  std::string pattern;
  int nth = 1;               // 0: every matching call
  int error = 0;             // errno of the failure; 0 with short_io
  bool short_io = false;     // pass the call on with at most kShortIo bytes
  std::map<Call, int> seen;  // matching calls so far, by kind
};

Plan plan;

bool Matches(const std::string& path, const std::string& pattern) {
  if (!pattern.empty() && pattern.back() == '$') {
    const std::string end = pattern.substr(0, pattern.size() - 1);
    return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
  }
  return path.find(pattern) != std::string::npos;
}

std::string PathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t n = readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Whether this call is to be disturbed.
bool Hit(Call call, const std::string& path) {
  if (!plan.armed || call != plan.call || !Matches(path, plan.pattern)) return false;
  int n = ++plan.seen[call];
  return plan.nth == 0 || n == plan.nth;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, unsigned));
    va_end(args);
  }
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  if (Hit(Call::kOpen, path)) {
    errno = plan.error;
    return -1;
  }
  return real(path, flags, mode);
}

int mkostemp(char* pattern, int flags) {
  static auto real = Next<int (*)(char*, int)>("mkostemp");
  if (Hit(Call::kMkostemp, pattern)) {
    errno = plan.error;
    return -1;
  }
  return real(pattern, flags);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (plan.armed && Hit(Call::kRead, PathOf(fd))) {
    if (!plan.short_io) {
      errno = plan.error;
      return -1;
    }
    size = std::min<size_t>(size, kShortIo);
  }
  return real(fd, buffer, size);
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (plan.armed && Hit(Call::kWrite, PathOf(fd))) {
    if (!plan.short_io) {
      errno = plan.error;
      return -1;
    }
    size = std::min<size_t>(size, kShortIo);
  }
  return real(fd, data, size);
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  if (plan.armed && Hit(Call::kFsync, PathOf(fd))) {
    errno = plan.error;
    return -1;
  }
  return real(fd);
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  // A failing close on Linux still releases the descriptor.
  const bool fail = plan.armed && Hit(Call::kClose, PathOf(fd));
  int result = real(fd);
  if (fail) {
    errno = plan.error;
    return -1;
  }
  return result;
}

int rename(const char* from, const char* to) noexcept {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  if (Hit(Call::kRename, to)) {
    errno = plan.error;
    return -1;
  }
  return real(from, to);
}

}  // extern "C"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ForwardingSystem;
using testing::ListFolder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the listing's own
}

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() {
    fs::create_directory(dir_.path() / "temp");
    system_.temp_folder = dir_ / "temp";
    // Longer than the reader's and the writer's buffers, so each reads and
    // writes more than once.
    WriteFileBytes(dir_ / "template.txt",
                   "@echo off\n%s %s %s\nrem\n%1:s\n" + std::string(2500000, 'x') + "\r\nexit\n");
  }
  ~FaultTest() override { plan = Plan(); }

  std::string ScriptPath() const { return dir_ / "temp/logon.cmd"; }

  // Runs the start action under `fault`; returns the error ("" on success)
  // and its code.
  std::pair<std::string, int> Run(const Plan& fault) {
    plan = fault;
    plan.armed = !fault.pattern.empty();  // no pattern: an undisturbed run
    std::pair<std::string, int> result;
    try {
      RunStartAction(system_, record_);
    } catch (const EInOutError& error) {
      result = {error.Message(), error.Code()};
    } catch (const Exception& error) {
      result = {"unexpected: " + error.Message(), 0};
    }
    plan.armed = false;
    return result;
  }

  TempDir dir_;
  ForwardingSystem system_;
  const LauncherRecord record_{"fw.example.com", "jdoe", "pw", dir_ / "template.txt"};
};

Plan Fault(Call call, std::string pattern, int nth, int error = 0) {
  Plan p;
  p.call = call;
  p.pattern = std::move(pattern);
  p.nth = nth;
  p.error = error;
  return p;
}

TEST_F(FaultTest, EveryFailingCallKeepsTheEarlierScriptAndLeaksNothing) {
  // The template is read and the script written in several calls each, so
  // failing the second one fails halfway through.
  Run(Plan());
  const std::string good_script = ReadFileBytes(ScriptPath());
  {
    Plan count_only = Fault(Call::kRead, "template.txt$", -1);
    Run(count_only);
    ASSERT_GE(plan.seen[Call::kRead], 2) << "the template is read in one call";
    Plan writes = Fault(Call::kWrite, "/logon.cmd.", -1);
    Run(writes);
    ASSERT_GE(plan.seen[Call::kWrite], 2) << "the script is written in one call, or write is not interposed";
  }

  struct Step {
    const char* name;
    Plan fault;
  } steps[] = {
      {"open the template", Fault(Call::kOpen, "template.txt$", 1)},
      {"create the script", Fault(Call::kMkostemp, "/logon.cmd.", 1)},
      {"second read", Fault(Call::kRead, "template.txt$", 2)},
      {"second write", Fault(Call::kWrite, "/logon.cmd.", 2)},
      {"flush", Fault(Call::kFsync, "/logon.cmd.", 1)},
      {"close the script", Fault(Call::kClose, "/logon.cmd.", 1)},
      {"move over logon.cmd", Fault(Call::kRename, "/logon.cmd$", 1)},
  };
  struct ErrorClass {
    int error;
    const char* message;
  } errors[] = {
      {ENOENT, "Datei nicht gefunden"},
      {ENOTDIR, "Ungültiger Dateiname"},
      {EMFILE, "Zu viele geöffnete Dateien"},
      {EACCES, "Dateizugriff verweigert"},
      {ENOSPC, "E/A-Fehler 28"},
      {EIO, "E/A-Fehler 5"},
  };
  for (const Step& step : steps) {
    for (const ErrorClass& error : errors) {
      SCOPED_TRACE(::testing::Message() << step.name << " fails with errno " << error.error);
      WriteFileBytes(ScriptPath(), "earlier script\r\n");
      system_.documents.clear();
      const int descriptors = OpenDescriptors();
      Plan fault = step.fault;
      fault.error = error.error;
      EXPECT_EQ(Run(fault), std::make_pair(std::string(error.message), error.error));
      EXPECT_EQ(plan.seen[fault.call], fault.nth) << "the planned call was not made";
      EXPECT_TRUE(system_.documents.empty());
      EXPECT_EQ(ReadFileBytes(ScriptPath()), "earlier script\r\n");
      EXPECT_EQ(ListFolder(dir_ / "temp"), std::vector<std::string>{"logon.cmd"});
      EXPECT_EQ(OpenDescriptors(), descriptors);
    }
  }
  // And after all that, the next run works.
  EXPECT_EQ(Run(Plan()).first, "");
  EXPECT_EQ(ReadFileBytes(ScriptPath()), good_script);
}

TEST_F(FaultTest, InterruptedShortAndHarmlessFailuresStillGiveTheWholeScript) {
  Run(Plan());
  const std::string good_script = ReadFileBytes(ScriptPath());
  Plan short_reads = Fault(Call::kRead, "template.txt$", 0);
  short_reads.short_io = true;
  Plan short_writes = Fault(Call::kWrite, "/logon.cmd.", 0);
  short_writes.short_io = true;
  struct Row {
    const char* name;
    Plan fault;
  } rows[] = {
      {"a read interrupted by a signal", Fault(Call::kRead, "template.txt$", 1, EINTR)},
      {"a write interrupted by a signal", Fault(Call::kWrite, "/logon.cmd.", 1, EINTR)},
      {"short reads", short_reads},
      {"short writes", short_writes},
      // Nothing is lost when these fail, so they are no error.
      {"closing the template fails", Fault(Call::kClose, "template.txt$", 1, EIO)},
      {"syncing the folder after the move fails", Fault(Call::kFsync, "/temp$", 1, EIO)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(ScriptPath(), "earlier script\r\n");
    system_.documents.clear();
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(Run(row.fault).first, "");
    EXPECT_GE(plan.seen[row.fault.call], 1) << "the planned call was not made";
    EXPECT_EQ(ReadFileBytes(ScriptPath()), good_script);
    EXPECT_EQ(system_.documents.size(), 1u);
    EXPECT_EQ(ListFolder(dir_ / "temp"), std::vector<std::string>{"logon.cmd"});
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

}  // namespace
}  // namespace morvane
