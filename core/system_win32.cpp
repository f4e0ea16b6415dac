// The launcher's view of Windows: paths through the wide ("W") calls, texts
// in the ANSI code page.
#include "core/system_win32.h"

#include <lmcons.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/trusted/profile.h"
#include "core/script_folder_win32.h"
#include "core/security_descriptor_win32.h"

namespace morvane {

namespace {

// The four codes users know a message for; every other code is named.
IoErrorKind KindOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return IoErrorKind::kNotFound;
    case ERROR_PATH_NOT_FOUND:
      return IoErrorKind::kBadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return IoErrorKind::kTooManyFiles;
    case ERROR_ACCESS_DENIED:
      return IoErrorKind::kAccessDenied;
    default:
      return IoErrorKind::kOther;
  }
}

[[noreturn]] void ThrowIoError(DWORD error) { throw MakeIoError(KindOf(error), static_cast<int>(error)); }
[[noreturn]] void ThrowLastError() { ThrowIoError(GetLastError()); }

// The same path in the form that lifts MAX_PATH from the file calls
// ("\\?\C:\...", "\\?\UNC\server\share\..."): absolute, with nothing
// left for the system to normalise. Unchanged when it can't be made.
std::wstring ExtendedPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  if (full.rfind(L"\\\\.\\", 0) == 0) return path;  // a device
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now; false (with GetLastError set) when CloseHandle fails.
  bool Close() {
    if (!valid()) return true;
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// One Read or Write call moves at most this much, as the calls count in DWORDs.
constexpr std::size_t kMaxTransfer = 1u << 30;

class Win32InputFile : public InputFile {
 public:
  // Others may go on reading the file meanwhile; none may write it.
  explicit Win32InputFile(const Text& path)
      : file_(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!file_.valid()) ThrowLastError();
  }

  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, nullptr)) {
      ThrowLastError();
    }
    return got;
  }

 private:
  FileHandle file_;
};

// The new script, written under a name of its own beside the target and
// moved over it on Commit(), so a failed run never leaves a half script. It
// is the user's alone from its first byte: it holds the password.
class Win32ReplacementFile : public OutputFile {
 public:
  // `folder`, the logon-script folder as judged, is held until the script is
  // in it, so nobody can move another folder into its place meanwhile.
  Win32ReplacementFile(const Text& target, Handle folder) : folder_(std::move(folder)) {
    const std::wstring wide = WidePath(target);
    // A longer script path would be written, and then neither the shell nor
    // cmd could open it: refused at once, with the system's code for it.
    if (wide.size() > kMaxScriptPath) ThrowIoError(ERROR_FILENAME_EXCED_RANGE);
    // The new file's longer name must not fail where the script's fits.
    target_ = ExtendedPath(wide);
    SECURITY_ATTRIBUTES owner_only{sizeof owner_only, nullptr, FALSE};
    ObjectSecurity security;
    try {
      security = OwnerOnlySecurity(ProcessUserSid().data());
    } catch (const Exception&) {
      ThrowIoError(ERROR_ACCESS_DENIED);
    }
    owner_only.lpSecurityDescriptor = security.descriptor();
    static unsigned counter = 0;
    for (int attempt = 0;; ++attempt) {
      // Unique among running launchers (process id) and within this one.
      wchar_t suffix[40];
      std::swprintf(suffix, 40, L".%lx-%x.new", GetCurrentProcessId(), counter++);
      new_path_ = target_ + suffix;
      // Others may read the new script meanwhile.
      HANDLE handle = CreateFileW(new_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &owner_only, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        file_ = std::make_unique<FileHandle>(handle);
        return;
      }
      DWORD error = GetLastError();
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100) ThrowIoError(error);
    }
  }

  ~Win32ReplacementFile() override {
    if (committed_) return;
    file_->Close();
    DeleteFileW(new_path_.c_str());
  }

  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD done = 0;
      if (!WriteFile(file_->get(), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &done, nullptr)) {
        ThrowLastError();
      }
      if (done == 0) ThrowIoError(ERROR_WRITE_FAULT);  // no error, no progress: don't spin
      data += done;
      size -= done;
    }
  }

  void Commit() override {
    if (!FlushFileBuffers(file_->get())) ThrowLastError();
    if (!file_->Close()) ThrowLastError();
    if (!MoveFileExW(new_path_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ThrowLastError();
    }
    committed_ = true;
  }

 private:
  Handle folder_;
  std::wstring target_;
  std::wstring new_path_;
  std::unique_ptr<FileHandle> file_;
  bool committed_ = false;
};

// Whether a protected deployment's settings come from the settings service.
bool ask_settings_service = true;

}  // namespace

void ReadProtectedSettingsItself() { ask_settings_service = false; }

std::size_t FitDoubleByte(std::string_view text, std::size_t max_bytes, bool (*is_lead_byte)(unsigned char)) {
  const std::size_t keep = std::min(text.size(), max_bytes);
  // A trail byte may look like a lead byte, so characters are counted from
  // the start.
  std::size_t start = 0;
  while (start < keep) {
    const std::size_t length = is_lead_byte(static_cast<unsigned char>(text[start])) ? 2 : 1;
    if (start + length > keep) return start;
    start += length;
  }
  return keep;
}

std::size_t FitAnsiCodePage(std::string_view text, std::size_t max_bytes) {
  return FitDoubleByte(text, max_bytes, [](unsigned char byte) { return IsDBCSLeadByte(byte) != 0; });
}

Text Win32System::ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD size = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return Text();
    // A name that filled the buffer may have been cut.
    if (size < buffer.size()) return Utf8(std::wstring_view(buffer.data(), size));
    if (buffer.size() >= (1u << 20)) return Text();
    buffer.resize(buffer.size() * 2);
  }
}

Text Win32System::UserName() {
  // UNLEN + 1 holds any Windows user name, so the call fails only when there
  // is no name to give.
  char buffer[UNLEN + 1];
  DWORD size = sizeof buffer;
  if (!GetUserNameA(buffer, &size)) return Text();
  return Text(buffer);
}

Text Win32System::TempFolder() {
  OpenedScriptFolder opened;
  try {
    opened = OpenLogonScriptFolder();
  } catch (const ScriptFolderRefused& refused) {
    throw MakeIoError(IoErrorKind::kAccessDenied, refused.Code());
  }
  script_folder_ = std::move(opened.folder);
  return opened.path;
}

Text Win32System::ReadProfileString(const Text& file, const Text& section, const Text& key) {
  if (ask_settings_service && service_.Protects(file)) return service_.Lookup(section, key);
  // What the ANSI call does itself: the wide call, its answer back in the
  // ANSI code page and cut to the ANSI call's buffer. Only the file's name
  // needs the wide form.
  wchar_t buffer[kProfileBufferSize];
  DWORD size = GetPrivateProfileStringW(WideFromAnsi(section).c_str(), WideFromAnsi(key).c_str(), L"", buffer,
                                        kProfileBufferSize, WidePath(file).c_str());
  const Text value = AnsiFromWide(std::wstring_view(buffer, std::min<std::size_t>(size, kProfileBufferSize - 1)));
  return value.substr(0, FitAnsiCodePage(value, kProfileBufferSize - 1));
}

void Win32System::FlushProfileCache(const Text& file) {
  // Only the file name given: the profile functions drop their cache of it.
  // A failure costs nothing but the cache, so the result is ignored.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, WidePath(file).c_str());
  service_.Flush();
}

std::unique_ptr<InputFile> Win32System::OpenRead(const Text& path) { return std::make_unique<Win32InputFile>(path); }

std::unique_ptr<OutputFile> Win32System::CreateReplacement(const Text& path) {
  return std::make_unique<Win32ReplacementFile>(path, std::move(script_folder_));
}

void Win32System::OpenDocument(const Text& document) {
  // The shell reports its own failures (no such file, no program for it) to
  // the user; the launcher goes on either way, so the result is not examined.
  ShellExecuteW(owner_, L"open", WidePath(document).c_str(), nullptr, nullptr, SW_SHOW);
}

std::unique_ptr<System> MakeNativeSystem() { return std::make_unique<Win32System>(); }

std::size_t FitSystemText(std::string_view text, std::size_t max_bytes) { return FitAnsiCodePage(text, max_bytes); }

}  // namespace morvane
