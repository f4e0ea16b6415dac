#pragma once

#include <windows.h>

#include "core/trusted/handle_win32.h"
#include "core/trusted/text.h"

namespace morvane::service {

// The service's one named pipe, and the connections it serves one after
// the other.
class PipeServer {
 public:
  // Creates the pipe `name` (kSettingsPipe; tests give another) as its
  // first instance, with kSettingsPipeSddl, remote clients refused, one
  // instance at most. Throws Exception when the name is held already: a
  // process that made it first is not the service, and no launcher may be
  // answered through it.
  PipeServer(const wchar_t* name, Text settings_path);

  // Serves connections until `stop` is signalled. Each: the request
  // (kSettingsRequest, nothing more, within a few seconds), the caller from
  // Windows, the caller's answer from the settings file, which is read anew
  // for each; refusals are logged and answered with nothing. Throws
  // Exception only when the pipe itself fails.
  void Serve(HANDLE stop);

 private:
  // One connection, connected; false when `stop` came meanwhile.
  bool Answer(HANDLE stop);

  Handle pipe_;
  Handle io_event_;
  Text settings_path_;
};

// The settings-file bytes of the file at `path`, read with the service's
// own rights; throws Exception for anything but a regular file of at most
// 1 MiB. The caller wipes them.
Text ReadSettings(const Text& path);

}  // namespace morvane::service
