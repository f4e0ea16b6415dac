#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/trusted/protected_settings.h"
#include "core/trusted/text.h"

namespace morvane {

// How long the launcher waits at most for the settings service's answer:
// while the service's instances are all busy, while it starts, and for the
// answer itself. Then it gives up and says so.
inline constexpr unsigned kServiceWaitMs = 10000;

// The command line the service control manager starts the service
// `service` with, as registered (ImagePath); empty when it isn't registered
// or can't be read. Never throws.
std::wstring RegisteredCommand(const std::wstring& service);

// What the settings service said to one request.
struct ServiceReply {
  // False: no answer within kServiceWaitMs, the service not running, or
  // another process than the service holding its pipe.
  bool answered = false;
  // When answered: the answer, or nothing for a refusal (the service's
  // reason is in the event log).
  std::optional<SettingsAnswer> answer;
};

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
  // name Windows gives the service, [Options] FWsite and skript); empty when
  // the service refused. Throws ESettingsUnavailable, with the launcher's
  // message, when the service gave no answer. Asks at most once until Flush().
  Text Lookup(const Text& section, const Text& key);
  void Flush();

  // The service's reply: connects with identification-level security only,
  // waits by time (kServiceWaitMs in all), not by a count of tries, while
  // the service's instances are busy or it drops the connection, and takes
  // the answer only from the service's own process. Never throws.
  ServiceReply Ask() const;

 private:
  std::wstring service_;
  std::wstring pipe_;
  std::map<Text, bool> protects_;
  std::optional<ServiceReply> reply_;
};

}  // namespace morvane
