#!/usr/bin/env bash
# The logon script run for real, as on a user's desktop: the installed
# launcher writes it and opens it through the installed file type and desktop
# entry as each desktop's opener would (GIO in its own process, or kde-open5),
# the runner runs it in a real terminal on an Xvfb,
# and a stand-in VPN client records what it received. As root the script
# runs the installed connect helper, whose client is the stand-in (in a
# private system only); as an ordinary user a stand-in for sudo and the
# helper reports instead. Every desktop family's opener: the generic mode of
# xdg-open (mimetype, x-terminal-emulator), GNOME's (gio), KDE's (kde-open5)
# and XFCE's (exo-open).
# Then the runner's refusal of a look-alike script, through the real xdg-open.
#
# Needs the package installed (scripts/ci.d/25-desktop-run.sh does that) and
# a free /etc/morvane, which it fills and removes again.
#   run_e2e.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
# shellcheck source=../../../scripts/lib/stage.sh
. "$root/scripts/lib/stage.sh"
# shellcheck source=../../../scripts/lib/xvfb.sh
. "$root/scripts/lib/xvfb.sh"

deployment=/etc/morvane
[[ -x /usr/bin/morvane && -x /usr/libexec/morvane/morvane-run-script ]] || {
  echo "run_e2e.sh: install the morvane package first" >&2
  exit 1
}
if ((EUID == 0)) && [[ -z ${MORVANE_PRIVATE_SYSTEM:-} ]]; then
  echo "run_e2e.sh: as root it replaces the VPN client: run it in a private system (scripts/ci.d/25-desktop-run.sh)" >&2
  exit 1
fi
[[ ! -e $deployment ]] || {
  echo "run_e2e.sh: $deployment exists; this test needs it to itself" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-run-e2e.XXXXXX")
cleanup() {
  # The terminals of refused scripts wait for Enter; nobody will press it.
  pkill -f "morvane-run-script $work" 2>/dev/null || true
  stop_xvfb
  rm -rf "$work" "$deployment"
}
trap cleanup EXIT

# The administrator's steps from docs/admin-linux.md.
password='it'"'"'s "a" $HOME \n %s pass'
mkdir -p "$deployment"
cp /usr/share/doc/morvane/examples/linux/{morvane.ini,logon.tpl} "$deployment"/
printf '%s\n' "$password" | morvane-admin set-password "$deployment/morvane.ini" "$(id -un)" >/dev/null
pin='pin-sha256:c3RhbmQtaW4='
echo "vpn.example.com https://vpn.example.com/ $pin" >"$deployment/sites"

start_xvfb "$work"
mkdir -m 700 "$work/home" "$work/runtime"
# A user's desktop session, less the user's own choices of applications.
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime PATH=$root/scripts/lib/stand-in/vpn-client:$PATH
unset temp TMPDIR XDG_DATA_DIRS XDG_DATA_HOME XDG_CONFIG_HOME XDG_CURRENT_DESKTOP DESKTOP_SESSION
export NO_AT_BRIDGE=1
# KDE runs a Terminal=true entry in the terminal its settings name, konsole
# unless the user chose another, and knows no other: a Plasma desktop has
# konsole; this machine has xterm, chosen as a Plasma user would.
mkdir "$HOME/.config"
printf '[General]\nTerminalApplication=xterm\n' >"$HOME/.config/kdeglobals"
script=$XDG_RUNTIME_DIR/logon.cmd

# waited WHAT SECONDS COMMAND...: wait_for, a failure named after WHAT when
# the command never succeeds.
waited() {
  local what=$1
  shift
  wait_for "$@" || {
    fail_later "timed out waiting for $what"
    return 1
  }
}

# Whether any process's command line holds the password.
password_on_a_command_line() {
  local f
  for f in /proc/[0-9]*/cmdline; do
    grep -qaF -- "$password" "$f" 2>/dev/null && return 0
  done
  return 1
}

log=$work/client.log hold=$work/hold
if ((EUID == 0)); then
  # The helper gives its client no variable of the caller's: this one knows
  # where to report.
  stand_in=$root/scripts/lib/stand-in/vpn-client/openconnect
  printf '#!/bin/sh\nMORVANE_STAND_IN_LOG=%q MORVANE_STAND_IN_HOLD=%q exec %q "$@"\n' "$log" "$hold" "$stand_in" \
    >/usr/sbin/openconnect
  chmod 755 /usr/sbin/openconnect
  client_pattern="stand-in/vpn-client/openconnect --non-inter"
  expected="argument: --non-inter
argument: --passwd-on-stdin
argument: --user=$(id -un)
argument: --servercert=$pin
argument: --
argument: https://vpn.example.com/
standard input: $password"
else
  client_pattern="stand-in/vpn-client/openconnect -n"
  expected="argument: -n
argument: --
argument: /usr/libexec/morvane/morvane-connect
argument: vpn.example.com
argument: $(id -un)
standard input: $password"
fi

# xdg-open falls back to another opener when a desktop's own is missing or
# fails to start: make sure each is there to be tested.
command -v kde-open5 >/dev/null || fail_later "no kde-open5 (kde-cli-tools): the KDE row would test another opener"
exo-open --help >/dev/null 2>&1 || fail_later "exo-open does not run (exo-utils): the XFCE row would test another opener"
gio help open >/dev/null 2>&1 || fail_later "gio does not run (libglib2.0-bin): the GNOME row would test another opener"
for mode in generic GNOME KDE XFCE; do
  echo "-- the launcher's script, opened as the $mode mode of xdg-open would"
  rm -f "$log"
  touch "$hold"
  # No terminal of its own, as when started from a desktop: the opener must
  # bring one.
  desktop=()
  [[ $mode == generic ]] || desktop=(XDG_CURRENT_DESKTOP="$mode")
  # A Plasma 5 session says so; xdg-open then asks kde-open5.
  [[ $mode != KDE ]] || desktop+=(KDE_SESSION_VERSION=5)
  status=0
  env "${desktop[@]}" MORVANE_STAND_IN_LOG="$log" MORVANE_STAND_IN_HOLD="$hold" \
    setsid timeout 30 dbus-run-session -- morvane </dev/null 2>"$work/launcher-$mode.err" || status=$?
  [[ $status == 0 ]] || fail_later "$mode: the launcher ended with $status: $(cat "$work/launcher-$mode.err")"
  # The client stand-in runs, holding: look at every process meanwhile.
  if waited "the VPN client stand-in ($mode)" 20 pgrep -f "$client_pattern" >/dev/null; then
    terminal=$(pgrep -a -f "morvane-run-script $script" | grep -E 'xterm' || true)
    [[ -n $terminal ]] || fail_later "$mode: the runner is not in a terminal"
    echo "   terminal: ${terminal#* }"
    ! password_on_a_command_line || fail_later "$mode: the password is on a command line"
    xdotool search --name '^Morvane: VPN to vpn\.example\.com$' >/dev/null ||
      fail_later "$mode: no terminal is named after the VPN: $(xdotool search --class xterm getwindowname %@ 2>&1)"
    [[ ! -e $script ]] || fail_later "$mode: the script was not deleted before the client ran"
  fi
  rm -f "$hold"
  waited "the client's report ($mode)" 20 test -s "$log" || true
  [[ $(cat "$log" 2>/dev/null) == "$expected" ]] || fail_later "$mode: the client got:
$(cat "$log" 2>/dev/null)
instead of:
$expected"
done
echo "-- the script on a machine without the VPN client: says so plainly"
mkdir "$work/bin"
ln -s /bin/sh /bin/rm "$work/bin/"
morvane-admin render --show-password "$deployment/morvane.ini" | tr -d '\r' >"$work/no-client.sh"
# The template also looks in /usr/sbin, where Debian puts the client and
# which ordinary accounts' PATH lacks: as root, in the private system, that
# one goes aside for this run.
status=0
if ((EUID == 0)); then
  mv /usr/sbin/openconnect "$work/openconnect.aside"
  PATH=$work/bin sh "$work/no-client.sh" </dev/null >"$work/no-client.out" 2>&1 || status=$?
  mv "$work/openconnect.aside" /usr/sbin/openconnect
  ((status == 1)) && grep -q "its client, openconnect, is not installed on this computer" "$work/no-client.out" ||
    fail_later "without a client the script said ($status): $(cat "$work/no-client.out")"
elif [[ -e /usr/sbin/openconnect ]]; then
  echo "   (not run: /usr/sbin/openconnect is installed, and only root in a private system may hide it)"
fi
echo "-- a look-alike logon.cmd, downloaded and opened: refused, never run"
mkdir "$work/home/Downloads"
lookalike=$work/home/Downloads/logon.cmd
printf 'touch %q\r\n' "$work/ran" >"$lookalike"
# The generic xdg-open waits for the terminal, which waits for Enter.
setsid xdg-open "$lookalike" </dev/null >/dev/null 2>&1 &
opener=$!
waited "the runner on the look-alike" 20 pgrep -f "morvane-run-script $lookalike" >/dev/null || true
sleep 1
[[ ! -e $work/ran ]] || fail_later "the look-alike ran"
pkill -f "morvane-run-script $lookalike" || true
wait "$opener" || true

end_stage
