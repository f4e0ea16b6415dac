#pragma once

namespace morvane {

// The protected mode on Windows: a settings file that only SYSTEM,
// Administrators and the settings service's account can read, and the
// service, which answers each user's own lookups from it over one named pipe
// (settings-service/). The launcher, the service, the package and the admin tool
// share these.

// The service's name, as the service control manager knows it.
inline constexpr wchar_t kSettingsServiceName[] = L"morvane-settings";
// The pipe the service serves; only the service's process may hold it.
inline constexpr wchar_t kSettingsPipe[] = L"\\\\.\\pipe\\morvane-settings";
// The settings file the service answers from lies beside its program, under
// this name.
inline constexpr wchar_t kServiceSettingsName[] = L"morvane.ini";

// The pipe's security (SDDL): SYSTEM and Administrators full control;
// signed-in users (Authenticated Users) read and write, without
// FILE_CREATE_PIPE_INSTANCE (0x4), so none of them can add an instance of
// the service's pipe; the service's account (Local Service) read, write and
// FILE_CREATE_PIPE_INSTANCE, which the service needs for its further
// instances. That lets other services of that account add one too; they
// can read the settings file anyway, and the launcher takes an answer only
// from the service's own process. Protected: nothing inherited.
inline constexpr wchar_t kSettingsPipeSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;AU)(A;;0x12019f;;;LS)";
// The protected settings file's: SYSTEM and Administrators full control,
// the service's account (Local Service) read; nobody else, nothing
// inherited. The package's MsiLockPermissionsEx row and `morvane-admin
// protect` set exactly this.
inline constexpr wchar_t kProtectedFileSddl[] = L"D:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;LS)";

}  // namespace morvane
