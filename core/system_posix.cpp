// The launcher's view of a POSIX system (Linux).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/desktop_open.h"
#include "core/exceptions.h"
#include "core/files_posix.h"
#include "core/format.h"
#include "core/protected_settings_posix.h"
#include "core/replacement_file_posix.h"
#include "core/system.h"
#include "core/trusted/accounts_posix.h"
#include "core/trusted/io_posix.h"
#include "core/trusted/profile.h"
#include "core/trusted/script_folder.h"

extern char** environ;

namespace morvane {

namespace {

constexpr std::string_view kDelimiters = "/";
constexpr char kOpener[] = "xdg-open";

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(const Text& path) : path_(path) {
    // Non-blocking only for the open itself, so a FIFO without a writer can't
    // hang the launcher.
    fd_ = FileDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd_.get() < 0) ThrowIoError(errno, path);
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) ThrowIoError(errno, path);
    // A folder opens for reading on POSIX; Windows refuses it.
    if (S_ISDIR(info.st_mode)) ThrowIoError(EISDIR, path);
    // Nor is a FIFO or a device a template: reading one may wait for ever
    // (a writer that never writes, a terminal) or never end (/dev/zero).
    if (!S_ISREG(info.st_mode)) ThrowIoError(EACCES, path);
    int flags = fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowIoError(errno, path);
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = read(fd_.get(), buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) ThrowIoError(errno, path_);
    }
  }

 private:
  Text path_;
  FileDescriptor fd_;
};

// The opener is our child: a thread of its own waits for it, so that it
// can't stay behind as a zombie while the window waits for a click. Spawning
// it directly costs less than starting it from a short-lived child, which
// would copy the whole process first.
void ReapLater(pid_t child) {
  try {
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the opener is reaped when the program ends.
  }
}

// Starts `argv` (a program found on PATH); 0 or the error.
int Spawn(std::vector<char*>& argv) {
  argv.push_back(nullptr);
  pid_t pid;
  const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error == 0) ReapLater(pid);
  return error;
}

bool Set(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0';
}

// The desktop, as xdg-open tells it, for the desktops whose opener the
// launcher can stand in for: xdg-open's own detection was most of the time
// from the click to the tunnel (docs/performance.md). What it would decide is
// kept: the association of the script's type and the desktop's choice of
// terminal.
enum class Desktop {
  kGeneric,  // none: xdg-open's generic mode, $TERMINAL or x-terminal-emulator
  kGio,      // GNOME (gio open) and XFCE (exo-open): GIO's own launch
  kKde,      // kde-open5 or kde-open, which run the terminal KDE's settings name
  kOther,    // anything else, or a sign xdg-open would read otherwise: its own to detect
};

Desktop DetectDesktop(const char*& kde_opener) {
  const std::string current = Set("XDG_CURRENT_DESKTOP") ? getenv("XDG_CURRENT_DESKTOP") : "";
  if (current.rfind("GNOME", 0) == 0 || current == "XFCE") return Desktop::kGio;
  if (current == "KDE") {
    const std::string version = Set("KDE_SESSION_VERSION") ? getenv("KDE_SESSION_VERSION") : "";
    kde_opener = version == "5" ? "kde-open5" : version == "6" ? "kde-open" : nullptr;
    return kde_opener != nullptr ? Desktop::kKde : Desktop::kOther;
  }
  if (!current.empty() && current != "X-Generic") return Desktop::kOther;
  // Without XDG_CURRENT_DESKTOP xdg-open looks at these before it settles
  // on its generic mode.
  for (const char* name :
       {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION"}) {
    if (current.empty() && Set(name)) return Desktop::kOther;
  }
  return Desktop::kGeneric;
}

// The generic mode's terminal, as xdg-open runs an entry that needs one.
std::string GenericTerminal() {
  if (!Set("TERMINAL")) return "x-terminal-emulator -e";
  const std::string terminal = getenv("TERMINAL");
  return terminal.find_first_of(" \t\n") == std::string::npos ? terminal + " -e" : terminal;
}

// Opens the logon script through GIO in this process; false when that is
// not possible here and the opener is to do it.
bool OpenInProcess(const Text& document, const char* terminal) {
  // Loaded once and kept: GIO can't be unloaded.
  static void* module = dlopen(kDesktopOpenModule, RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) return false;
  auto launch = reinterpret_cast<OpenLogonScriptFunction>(dlsym(module, kDesktopOpenEntry));
  return launch != nullptr && launch(document.c_str(), terminal);
}

// Whether the program has a terminal: xdg-open's generic mode then runs an
// entry that needs one in it instead of in a new one.
bool HasTerminal() {
  const FileDescriptor tty(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  return tty.get() >= 0;
}

// No opener, or one that fails, is the shell's failure and is ignored; a
// document the OS won't pass on is ours to report.
void ThrowIfNotPassed(int spawn_error, const Text& document) {
  if (spawn_error == E2BIG || spawn_error == ENAMETOOLONG) ThrowIoError(spawn_error, document);
}

// Does what the desktop's opener would do for the document, where the
// launcher can; false when it is xdg-open's to do.
bool OpenAsTheDesktopWould(const Text& document) {
  const char* kde_opener = nullptr;
  switch (DetectDesktop(kde_opener)) {
    case Desktop::kGeneric:
      return !HasTerminal() && OpenInProcess(document, GenericTerminal().c_str());
    case Desktop::kGio:
      return OpenInProcess(document, nullptr);
    case Desktop::kKde: {
      Text doc = document;
      std::vector<char*> argv = {const_cast<char*>(kde_opener), doc.data()};
      const int error = Spawn(argv);
      ThrowIfNotPassed(error, document);
      return error == 0;
    }
    case Desktop::kOther:
      break;
  }
  return false;
}

class PosixSystem : public System {
 public:
  Text ExecutablePath() override {
    std::vector<char> buffer(4096);
    for (;;) {
      ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (size < 0) return Text();
      if (static_cast<std::size_t>(size) < buffer.size()) return Text(buffer.data(), static_cast<std::size_t>(size));
      buffer.resize(buffer.size() * 2);
    }
  }

  Text UserName() override { return AccountName(geteuid()); }

  Text TempFolder() override {
    try {
      return LogonScriptFolder();
    } catch (const ScriptFolderRefused& refused) {
      throw MakeIoError(IoErrorKind::kAccessDenied, refused.Code());
    }
  }

  Text ReadProfileString(const Text& file, const Text& section, const Text& key) override {
    auto cached = cache_.find(file);
    if (cached == cache_.end()) cached = cache_.emplace(file, ReadWholeFile(file)).first;
    // A settings file the user may not read may be a protected one.
    if (!cached->second) return protected_.Lookup(file, section, key);
    return ProfileLookup(*cached->second, section, key);
  }

  void FlushProfileCache(const Text& file) override {
    cache_.erase(file);
    protected_.Flush(file);
  }

  std::unique_ptr<InputFile> OpenRead(const Text& path) override { return std::make_unique<PosixInputFile>(path); }

  std::unique_ptr<OutputFile> CreateReplacement(const Text& path) override {
    return CreateReplacementFile(path);  // owner-only: the script holds a password
  }

  void OpenDocument(const Text& document) override {
    if (OpenAsTheDesktopWould(document)) return;
    Text opener = kOpener;
    Text doc = document;
    std::vector<char*> argv = {opener.data(), doc.data()};
    ThrowIfNotPassed(Spawn(argv), document);
  }

  std::string_view PathDelimiters() const override { return kDelimiters; }

 private:
  std::map<Text, std::optional<Text>> cache_;
  ProtectedSettings protected_;
};

}  // namespace

std::unique_ptr<System> MakeNativeSystem() { return std::make_unique<PosixSystem>(); }

std::size_t FitSystemText(std::string_view text, std::size_t max_bytes) { return FitUtf8(text, max_bytes); }

}  // namespace morvane
