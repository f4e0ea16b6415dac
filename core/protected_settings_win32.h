#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/protected_settings.h"
#include "core/trusted/settings_answer.h"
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
// settings service (settings-service/) instead of the settings file it
// protects. Its user name is the one Windows gives the service.
class ServiceSettings : public ProtectedSettings {
 public:
  // For tests: another service name and pipe.
  explicit ServiceSettings(std::wstring service, std::wstring pipe);
  ServiceSettings();

  // Whether `file` (UTF-8) is a protected deployment's settings file: the
  // settings service is registered, which only an administrator can do, and
  // `file` is the file beside its program. Never throws.
  bool Protects(const Text& file);

  std::optional<Text> Lookup(const Text& file, const Text& section, const Text& key) override;
  // Forgets the service's reply, which is one for the one protected file.
  void Flush(const Text& file) override;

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
