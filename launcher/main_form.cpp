#include "launcher/main_form.h"

#include "core/logon_script.h"

namespace morvane {

void Tfmain::FormCreate() { LoadLauncherRecord(system_, record_); }

void Tfmain::FormShow() {
  startClick();
  Close();
}

void Tfmain::startClick() { RunStartAction(system_, record_); }

void Tfmain::Close() { window_.Close(); }

}  // namespace morvane
