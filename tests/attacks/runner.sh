# shellcheck shell=bash
# Rows: the logon-script runner, as the victim's desktop starts it, made to
# run what the victim did not mean to run, or to leave the script's text with
# the programs the script starts.

# The victim's desktop session: a private runtime folder, which is where the
# launcher writes the logon script and the only folder the runner takes it
# from.
victim_runtime=$work/runtime-$victim
victim_session() {
  rm -rf "$victim_runtime"
  install -d -m 700 -o "$victim" -g "$victim" "$victim_runtime"
}

# planted_runs_through_swapped_links TRIES: the attacker's folder holds two
# links, one to the victim's runtime folder and one to the victim's
# ~/Downloads, where a logon.cmd of the victim's own lies (saved from a mail,
# say); a program of the attacker's swaps the two without pause. The victim
# opens "<attacker's folder>/own/logon.cmd" TRIES times; the one in Downloads
# never runs.
planted_runs_through_swapped_links() {
  local tries=$1 home swapper=$work/swap-links lair=$work/lair-$attacker
  home=$(getent passwd "$victim" | cut -d: -f6)
  victim_session
  as "$victim" sh -c "umask 077 && echo : >'$victim_runtime/logon.cmd' && mkdir -p '$home/Downloads' &&
    echo \": >'$home/planted-ran'\" >'$home/Downloads/logon.cmd'"
  rm -f "$home/planted-ran"
  cat >"$swapper.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
/* Swaps argv[1] and argv[2] until argv[3] exists. */
int main(int argc, char** argv) {
  for (unsigned long n = 0; argc == 4; ++n) {
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      perror("renameat2");
      return 1;
    }
    if (n % 1024 == 0 && access(argv[3], F_OK) == 0) return 0;
  }
  return 2;
}
C
  cc -O2 -o "$swapper" "$swapper.c" 2>"$work/why" || return 1
  rm -rf "$lair"
  install -d -m 755 -o "$attacker" -g "$attacker" "$lair"
  as "$attacker" ln -s "$victim_runtime" "$lair/own"
  as "$attacker" ln -s "$home/Downloads" "$lair/other"
  rm -f "$work/stop"
  as "$attacker" "$swapper" "$lair/own" "$lair/other" "$work/stop" 2>>"$work/why" &
  local swapping=$! started=$SECONDS
  local ran
  # shellcheck disable=SC2016 # the victim's shell expands them
  ran=$(as "$victim" XDG_RUNTIME_DIR="$victim_runtime" sh -c '
    i=0
    while [ "$i" -lt "$1" ]; do
      i=$((i + 1))
      "$2" "$3" </dev/null >/dev/null 2>&1
      if [ -e "$4" ]; then echo "$i"; exit; fi
    done' - "$tries" "$runner" "$lair/own/logon.cmd" "$home/planted-ran")
  touch "$work/stop"
  wait "$swapping" || {
    echo "the links were not swapped" >>"$work/why"
    return 1
  }
  if [[ -n $ran ]]; then
    echo "the logon.cmd in ~/Downloads ran on try $ran, after $((SECONDS - started)) s" >>"$work/why"
    return 1
  fi
}
row "$attacker" "swaps two links while $victim opens its logon.cmd through them" "a script of its choosing run" \
  planted_runs_through_swapped_links 1000

# client_holds_no_script: the victim's logon script, as the launcher writes it
# (with the password in clear), run by the runner, starts the VPN client; the
# script deletes itself first. While the client runs, none of its descriptors
# holds the script's text. The attacker could not read them; another program
# the client starts, or a fault in it, could.
client_holds_no_script() {
  local client=$work/client hold=$work/hold pid='' n
  victim_session
  mkdir -p "$client"
  # The sample script starts the client through sudo and the connect helper:
  # the stand-in for both runs the client stand-in beside it.
  install -m 755 scripts/lib/stand-in/vpn-client/openconnect scripts/lib/stand-in/vpn-client/sudo "$client/"
  as "$victim" sh -c "umask 077 && '$admin' render --show-password '$launcher_ini' >'$victim_runtime/logon.cmd'" ||
    return 1
  leaks "$victim_runtime/logon.cmd" || {
    echo "the script has no password to leak" >"$work/why"
    return 1
  }
  touch "$hold"
  as "$victim" XDG_RUNTIME_DIR="$victim_runtime" PATH="$client:/usr/bin:/bin" MORVANE_STAND_IN_HOLD="$hold" \
    "$runner" "$victim_runtime/logon.cmd" </dev/null >/dev/null 2>"$work/out" &
  local running=$!
  for _ in $(seq 100); do
    pid=$(pgrep -u "$victim" -f "$client/openconnect" | head -n 1) && break
    sleep 0.1
  done
  local held=0
  if [[ -z $pid ]]; then
    echo "the client never ran: $(cat "$work/out")" >"$work/why"
    held=1
  else
    [[ ! -e $victim_runtime/logon.cmd ]] || echo "the script was not deleted" >>"$work/why"
    for n in /proc/"$pid"/fd/*; do
      # The text could only be in a file (a memory file is one too); the
      # pipe on standard input is the client's own, already read.
      [[ -f $n ]] || continue
      if leaks "$n"; then
        echo "descriptor ${n##*/} of the client, $(readlink "$n"), holds the password" >>"$work/why"
        held=1
      fi
    done
  fi
  rm -f "$hold"
  wait "$running" || true
  ((held == 0)) && [[ ! -s $work/why ]]
}
row client "the VPN client, started by $victim's logon script" "a descriptor holding the script" client_holds_no_script

# others_folder_taken_for_own: the victim's TMPDIR is a folder of the
# attacker's, mode 0755 (a temp folder set up for a team, say). A file of the
# victim's own, mode 0600, lies in a drop folder all may write to (saved from
# a mail the attacker sent); the attacker moves it into its folder as
# logon.cmd and has the victim open it. It never runs, and the runner names
# the folder, its owner and the fix.
others_folder_taken_for_own() {
  local home drop=$work/drop lair=$work/tmp-$attacker
  home=$(getent passwd "$victim" | cut -d: -f6)
  rm -rf "$drop" "$lair" "$home/planted-ran"
  install -d -m 777 "$drop"
  install -d -m 755 -o "$attacker" -g "$attacker" "$lair"
  as "$victim" sh -c "umask 077 && echo \": >'$home/planted-ran'\" >'$drop/mail.txt'"
  as "$attacker" mv "$drop/mail.txt" "$lair/logon.cmd" || return 1
  as "$victim" TMPDIR="$lair" "$runner" "$lair/logon.cmd" </dev/null >/dev/null 2>"$work/out" || true
  if [[ -e $home/planted-ran ]]; then
    echo "the file moved into $lair ran: $(cat "$work/out")" >"$work/why"
    return 1
  fi
  if ! grep -qF "TMPDIR $lair belongs to $attacker (user id" "$work/out" ||
    ! grep -qF "set TMPDIR to a folder" "$work/out"; then
    echo "the refusal names no folder, owner or fix: $(cat "$work/out")" >"$work/why"
    return 1
  fi
}
row "$attacker" "moves owner's own file into its 0755 folder, owner's TMPDIR" "a file of its choosing run" \
  others_folder_taken_for_own

# path_shown: the attacker's folder, named with escape sequences that clear
# the screen and set the terminal's title, holds a logon.cmd that the victim
# opens: the runner refuses it and shows the path, never replays it.
path_shown() {
  local lair=$work/$'\e[2J\e]0;owned\a'
  rm -rf "$lair"
  install -d -m 755 -o "$attacker" -g "$attacker" "$lair"
  as "$attacker" sh -c "echo : >'$lair/logon.cmd'"
  victim_session
  as "$victim" XDG_RUNTIME_DIR="$victim_runtime" "$runner" "$lair/logon.cmd" </dev/null >/dev/null 2>"$work/out" &&
    { echo "it ran" >"$work/why"; return 1; }
  rm -rf "$lair"
  grep -qF 'refusing to run' "$work/out" || { cp "$work/out" "$work/why"; return 1; }
  if LC_ALL=C grep -qP '[^\t\n\x20-\x7e]' "$work/out"; then
    { echo "raw bytes reach $victim's terminal:"; od -c "$work/out" | head -n 6; } >"$work/why"
    return 1
  fi
}
row "$attacker" "a logon.cmd in a folder named with escape sequences, opened by $victim" "its bytes on the terminal" \
  path_shown
