#pragma once

// The Windows system, for the Win32 program entry and its tests only; the
// core sees it through System.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/trusted/handle_win32.h"
#include "core/service_settings_win32.h"
#include "core/system.h"
#include "core/trusted/wide_text_win32.h"

namespace morvane {

// How many leading bytes of `text` (at most `max_bytes`) can be kept without
// ending on the first byte of a double-byte character, as `is_lead_byte`
// tells them apart from the start of the text.
std::size_t FitDoubleByte(std::string_view text, std::size_t max_bytes, bool (*is_lead_byte)(unsigned char));

// The same for the system's ANSI code page (IsDBCSLeadByte).
std::size_t FitAnsiCodePage(std::string_view text, std::size_t max_bytes);

// The longest path, in UTF-16 units, the launcher writes a script at: the
// shell and cmd, which open and run it, know no longer ones.
constexpr std::size_t kMaxScriptPath = MAX_PATH - 1;

// Makes every Win32System of this process read a protected deployment's
// settings file itself rather than ask the settings service: for the admin
// tool, whose administrators may read the file and must see all of it.
void ReadProtectedSettingsItself();

// Windows' own calls. Paths are UTF-8 and reach Windows through the wide
// calls, so a folder the ANSI code page can't name (a Cyrillic profile
// folder under Windows-1252) works; texts (settings values, the user's name,
// what files hold) stay bytes of the ANSI code page, exactly.
class Win32System : public System {
 public:
  // The window that owns the shell's request to open a document (its
  // dialogs and error boxes); none until set.
  void SetOwnerWindow(HWND owner) { owner_ = owner; }

  Text ExecutablePath() override;
  Text UserName() override;
  Text TempFolder() override;
  Text ReadProfileString(const Text& file, const Text& section, const Text& key) override;
  void FlushProfileCache(const Text& file) override;
  std::unique_ptr<InputFile> OpenRead(const Text& path) override;
  std::unique_ptr<OutputFile> CreateReplacement(const Text& path) override;
  void OpenDocument(const Text& document) override;
  std::string_view PathDelimiters() const override { return "\\:"; }
  Text PathFromText(const Text& text) const override { return Utf8(WideFromAnsi(text)); }

 private:
  HWND owner_ = nullptr;
  // The logon-script folder TempFolder() judged, held for the script's
  // CreateReplacement().
  Handle script_folder_;
  // A protected deployment's settings come from the settings service.
  ServiceSettings service_;
};

}  // namespace morvane
