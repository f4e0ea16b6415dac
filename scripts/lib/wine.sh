# shellcheck shell=bash
# Sourced by every script that runs Windows programs under Wine.
#   wine_use_prefix PREFIX   exports WINEPREFIX and the settings every run shares
#   wine_make_prefix         makes the prefix on first use; callers running side
#                            by side wait for the one that makes it
#   wine_start_server        one Wine server for all runs that follow, with
#                            Wine's own services started (no-op when it runs)
#   wine_stop                ends the server and every program in the prefix

wine_use_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their installers would ask.
  # No menu builder: shortcuts an installer makes stay inside the prefix
  # instead of landing in the desktop menus of whoever runs the tests.
  export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
}

wine_make_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Wine's processes must not inherit the lock (fd 9) and keep it.
  (
    flock 9
    if [[ ! -e $WINEPREFIX/.morvane-ready ]]; then
      rm -rf "$WINEPREFIX"
      if ! wine wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 9>&-; then
        cat "$WINEPREFIX.log" >&2
        exit 1
      fi
      # Without a window manager every window close would otherwise stall 2 s.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
      wineserver -w 9>&-
      touch "$WINEPREFIX/.morvane-ready"
    fi
    # Windows gives each user a temp folder only they (with SYSTEM and
    # Administrators) may enter, and the launcher writes nowhere else; Wine
    # makes it with the umask's mode, which it shows as Everyone's read.
    for temp in "$WINEPREFIX"/drive_c/users/*/Temp; do
      if [[ -d $temp && ! -L $temp ]]; then chmod 700 "$temp"; fi
    done
  ) 9>"$WINEPREFIX.lock"
}

wine_start_server() {
  # It fails when a server runs already. Started away from any caller's
  # output pipe, the server and Wine's services (which start with the first
  # program and outlive it) can't keep a test runner waiting for the pipe.
  if wineserver -p </dev/null >/dev/null 2>&1; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
}

wine_stop() {
  if [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null || true; fi
}
