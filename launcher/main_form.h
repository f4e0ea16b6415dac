#pragma once

#include "launcher/window.h"
#include "core/settings.h"
#include "core/system.h"

namespace morvane {

// The main window's own behaviour: it owns the launcher record and runs the
// start action. The handlers let every exception through; the program shows
// it (see application.h).
class Tfmain {
 public:
  Tfmain(System& system, Window& window) : system_(system), window_(window) {}
  Tfmain(const Tfmain&) = delete;
  Tfmain& operator=(const Tfmain&) = delete;

  // On create, once the window and its button exist: loads the launcher
  // record. On an exception the fields loaded before it keep their values;
  // when the settings could not be had at all (ESettingsUnavailable), the
  // record counts as not loaded.
  void FormCreate();
  // On the first show, before the window is on screen: runs the start action
  // and, when it succeeds, closes the window, which ends the program. With
  // no record loaded it does nothing: the window waits for a click.
  void FormShow();
  // On a click of "Start VPN": loads the record first when it is not
  // loaded, then runs the start action; the window stays open.
  void startClick();

  // Closes the window without asking.
  void Close();

  const LauncherRecord& record() const { return record_; }

 private:
  System& system_;
  Window& window_;
  LauncherRecord record_;
  bool record_unavailable_ = false;
};

}  // namespace morvane
