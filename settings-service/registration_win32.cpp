/*
 * Asks the service control manager for the command a service is registered with and writes it back
 * in quotes, unless it already begins with one, so a second call changes nothing and returns
 * false. A Windows call that fails ends in an exception with the system's text for the last error.
 */
#include "settings-service/registration_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/trusted/exception.h"
#include "core/trusted/handle_win32.h"
#include "core/trusted/wide_text_win32.h"

namespace morvane::service {

namespace {

[[noreturn]] void Fail(const Text& what) { throw Exception(what + ": " + SystemErrorText(GetLastError())); }

}  // namespace

bool QuoteRegisteredProgram(const wchar_t* name) {
  const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.valid()) Fail("can't open the service control manager");
  const ServiceHandle service(OpenServiceW(manager.get(), name, SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG));
  if (!service.valid()) Fail("can't open the service " + Utf8(name));
  // With no buffer this call fails but stores the bytes needed in size, which covers the structure
  // and the strings its pointers lead to.
  DWORD size = 0;
  QueryServiceConfigW(service.get(), nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (size == 0 || !QueryServiceConfigW(service.get(), config, size, &size) || config->lpBinaryPathName == nullptr) {
    Fail("can't read the registration of " + Utf8(name));
  }
  const std::wstring program = config->lpBinaryPathName;
  if (!program.empty() && program.front() == L'"') return false;
  const std::wstring quoted = L"\"" + program + L"\"";
  if (!ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, quoted.c_str(),
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    Fail("can't quote the program path " + Utf8(program) + " of " + Utf8(name));
  }
  return true;
}

}  // namespace morvane::service
