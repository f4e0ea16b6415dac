#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/trusted/protected_settings.h"
#include "core/trusted/text.h"

namespace morvane {

// The launcher's side of the protected mode on Windows: answers from the
// settings service (settings-service/) instead of the settings file it protects.
class ServiceSettings {
 public:
  // For tests: another service name and pipe.
  explicit ServiceSettings(std::wstring service, std::wstring pipe);
  ServiceSettings();

  // Whether `file` (UTF-8) is a protected deployment's settings file: the
  // settings service is registered, which only an administrator can do, and
  // `file` is the file beside its program. Never throws.
  bool Protects(const Text& file);

  // The value of `key` in `section`, as the service answers for the user
  // running the launcher: only the launcher's own lookups ([user] under the
  // name Windows gives the service, [Options] FWsite and skript). Empty when
  // the service doesn't answer: not running, another process holding the
  // pipe, a refusal (in the event log). Asks at most once until Flush().
  // Never throws.
  Text Lookup(const Text& section, const Text& key);
  void Flush();

  // The service's answer: connects with identification-level security only
  // and takes the answer only from the service's own process. Never throws.
  std::optional<SettingsAnswer> Ask() const;

 private:
  std::wstring service_;
  std::wstring pipe_;
  std::map<Text, bool> protects_;
  std::optional<std::optional<SettingsAnswer>> answer_;
};

}  // namespace morvane
