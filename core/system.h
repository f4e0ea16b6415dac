#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/trusted/text.h"

namespace morvane {

// How many leading bytes of `text` (at most `max_bytes`) can be kept without
// cutting a multi-byte character in two.
using CharFit = std::size_t (*)(std::string_view text, std::size_t max_bytes);

// A file open for reading. Closed when destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes into `buffer`; returns 0 only at the end of the
  // file. Throws EInOutError.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// A new file that is to replace another once it is complete. Destroying it
// before Commit() removes it, so the file it was meant to replace stays as it
// was.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all `size` bytes. Throws EInOutError.
  virtual void Write(const char* data, std::size_t size) = 0;
  // Puts everything written on disk, closes the file and moves it over the
  // target path. Throws EInOutError; the target is then unchanged.
  virtual void Commit() = 0;
};

// Everything the launcher asks of the operating system. One real
// implementation per OS, and a fake in the tests.
class System {
 public:
  virtual ~System() = default;

  // Full path of the running executable.
  virtual Text ExecutablePath() = 0;
  // Name of the user the program runs as; empty when the OS has none.
  virtual Text UserName() = 0;
  // Folder for the logon script, without a trailing separator (may be empty).
  // Throws EInOutError when no folder of the user's own can be had.
  virtual Text TempFolder() = 0;

  // The value of `key` in `section` of the settings file at `file`, as the
  // Windows profile functions answer with an empty default and a 2048-byte
  // buffer; empty when the file, section or key is missing. Throws
  // ESettingsUnavailable only where the settings come from a service that
  // gave no answer (a protected Windows deployment).
  virtual Text ReadProfileString(const Text& file, const Text& section, const Text& key) = 0;
  // Drops whatever is cached of the settings file. Never throws.
  virtual void FlushProfileCache(const Text& file) = 0;

  // Opens an existing file for reading. Throws EInOutError.
  virtual std::unique_ptr<InputFile> OpenRead(const Text& path) = 0;
  // Creates a new, empty file beside `path` that replaces `path` on Commit().
  // Throws EInOutError.
  virtual std::unique_ptr<OutputFile> CreateReplacement(const Text& path) = 0;

  // Asks the desktop shell to open `document`; does not wait. Throws
  // EInOutError only when the OS refuses the request itself.
  virtual void OpenDocument(const Text& document) = 0;

  // The characters that end a folder name in a path; the first one is the
  // separator the launcher writes.
  virtual std::string_view PathDelimiters() const = 0;

  // `text`, a file name in the system's code page as a settings file or a
  // command line spells it, in the encoding of this system's paths, which
  // may hold names the code page can't (Windows). Never throws.
  virtual Text PathFromText(const Text& text) const { return text; }
};

// Where a native system takes a protected deployment's settings from, when
// its settings file is the protected one: what the protected mode's
// answerer (protected_settings.h) gives the user, as the launcher reads
// them; or the file alone, as an administrator, who may read the file and
// must see all of it, reads it.
enum class ProtectedSettingsSource { kAnswerer, kFileAlone };

// The real system of the OS this program was built for.
std::unique_ptr<System> MakeNativeSystem(ProtectedSettingsSource source = ProtectedSettingsSource::kAnswerer);

// How many leading bytes of `text` (at most `max_bytes`) can be kept without
// splitting a character of this OS's code page: UTF-8 on POSIX, the ANSI
// code page on Windows. A CharFit; nothing but the OS varies it.
std::size_t FitSystemText(std::string_view text, std::size_t max_bytes);

}  // namespace morvane
