IFS=' ' read -r site user <<'MORVANE_SITE_USER'; IFS= read -r password <<'MORVANE_PASSWORD'
%0:s %1:s
MORVANE_SITE_USER
%0:s
MORVANE_PASSWORD
# Morvane's sample logon script for Linux: the desktop runs it with /bin/sh in
# a terminal. Line 2 gets the site and the user, line 4 the password; each
# stands alone on a line of a here-document, so no quote, space, $ or
# backslash in them means anything to the shell.

# This script holds the password in clear: it goes before anything else runs.
rm -f -- "$0"

# The terminal's title, where the script runs in one.
[ -t 1 ] && printf '\033]0;Morvane: VPN to %s\007' "$site"

# Waits for Enter, so the message stays readable in the terminal.
pause() {
  printf 'Press Enter to close this window. '
  read -r _
}

if ! command -v openconnect >/dev/null 2>&1 && [ ! -x /usr/sbin/openconnect ]; then
  echo "Morvane can't start the VPN: its client, openconnect, is not installed on this computer."
  echo "Ask your administrator to install it (on Debian: apt-get install openconnect)."
  pause
  exit 1
fi

# The tunnel needs root. Morvane's connect helper starts the client for a
# site of the administrator's table; users run it through the one sudo rule
# that allows it (/usr/share/doc/morvane/examples/linux/sudoers).
connect=/usr/libexec/morvane/morvane-connect
not_allowed() {
  echo "Morvane can't start the VPN: your account may not start it on this computer yet."
  echo "Ask your administrator to enable Morvane's connect helper for you (the sudo rule in Morvane's README)."
  pause
  exit 1
}
# Root needs no sudo; the shell tells it without a program: / belongs to
# root. Whether the sudo rule is there is asked only when the run fails:
# sudo -n refuses at once without it, and a run that works needs no second
# sudo.
via_sudo=
if [ -O / ] && [ -x "$connect" ]; then
  run_connect() { "$connect" "$@"; }
elif command -v sudo >/dev/null 2>&1; then
  via_sudo=1
  run_connect() { sudo -n -- "$connect" "$@"; }
else
  not_allowed
fi

echo "Morvane: connecting to $site as $user ..."
# The password reaches the helper on standard input (printf is built into the
# shell), never on a command line, which every user of the machine can read.
printf '%s\n' "$password" | run_connect "$site" "$user"
status=$?
unset password
if [ "$status" -ne 0 ]; then
  if [ -n "$via_sudo" ] && ! sudo -n -l -- "$connect" "$site" "$user" >/dev/null 2>&1; then
    not_allowed
  fi
  echo "The VPN connection failed with code $status."
  pause
fi
