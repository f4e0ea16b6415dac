// Runs the start action the way the window does on its first show, without
// the window: load the record, write and open the logon script. Exits 1 with
// the message on standard error when the action fails.
#include <cstdio>

#include "core/exceptions.h"
#include "core/logon_script.h"
#include "core/settings.h"
#include "core/system.h"

int main() {
  std::unique_ptr<morvane::System> system = morvane::MakeNativeSystem();
  morvane::LauncherRecord record;
  try {
    morvane::LoadLauncherRecord(*system, record);
    morvane::RunStartAction(*system, record);
  } catch (const morvane::Exception& error) {
    std::fprintf(stderr, "%s\n", error.Message().c_str());
    return 1;
  }
  return 0;
}
