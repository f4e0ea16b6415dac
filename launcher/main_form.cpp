#include "launcher/main_form.h"

#include "core/exceptions.h"
#include "core/logon_script.h"

namespace morvane {

void Tfmain::FormCreate() {
  try {
    LoadLauncherRecord(system_, record_);
  } catch (const ESettingsUnavailable&) {
    // A start with nothing of the settings would only add a second, wrong
    // message to the first; the button asks again.
    record_unavailable_ = true;
    throw;
  }
}

void Tfmain::FormShow() {
  if (record_unavailable_) return;
  startClick();
  Close();
}

void Tfmain::startClick() {
  if (record_unavailable_) {
    record_ = LauncherRecord();
    LoadLauncherRecord(system_, record_);
    record_unavailable_ = false;
  }
  RunStartAction(system_, record_);
}

void Tfmain::Close() { window_.Close(); }

}  // namespace morvane
