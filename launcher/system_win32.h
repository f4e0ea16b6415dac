#pragma once

// The Windows system, for the Win32 program entry and its tests only; the
// core sees it through System.

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "launcher/system.h"

namespace morvane {

// How many leading bytes of `text` (at most `max_bytes`) can be kept without
// ending on the first byte of a double-byte character, as `is_lead_byte`
// tells them apart from the start of the text.
std::size_t FitDoubleByte(std::string_view text, std::size_t max_bytes, bool (*is_lead_byte)(unsigned char));

// The same for the system's ANSI code page (IsDBCSLeadByte).
std::size_t FitAnsiCodePage(std::string_view text, std::size_t max_bytes);

// The system's own text for the error `code` (a GetLastError value) in the
// ANSI code page, with the code: "Access is denied (error 5)". Only the code
// when the system has no text for it.
Text SystemErrorText(DWORD code);

// Windows' own calls, in their ANSI forms: paths and texts are bytes of the
// system's ANSI code page.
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
  void OpenDocument(const Text& document, const Text& parameters) override;
  std::string_view PathDelimiters() const override { return "\\:"; }

 private:
  HWND owner_ = nullptr;
};

}  // namespace morvane
