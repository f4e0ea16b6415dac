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

if ! command -v openconnect >/dev/null 2>&1; then
  echo "Morvane can't start the VPN: its client, openconnect, is not installed on this computer."
  echo "Ask your administrator to install it (on Debian: apt-get install openconnect)."
  printf 'Press Enter to close this window. '
  read -r _
  exit 1
fi

echo "Morvane: connecting to $site as $user ..."
# The password reaches the client on standard input (printf is built into the
# shell), never on a command line, which every user of the machine can read.
printf '%s\n' "$password" | openconnect --user="$user" --passwd-on-stdin -- "$site"
status=$?
unset password
if [ "$status" -ne 0 ]; then
  echo "The VPN connection failed with code $status."
  printf 'Press Enter to close this window. '
  read -r _
fi
