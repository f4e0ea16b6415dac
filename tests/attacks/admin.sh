# shellcheck shell=bash
# Rows: root's own admin tool turned against root. Root runs morvane-admin on
# paths the attacker arranged (a folder of theirs, a link, a file swapped while
# the tool waits for the password), two runs at once, and odd files; and
# `check` must report every way the attacker controls a deployment.

# set_password_as_root FILE USER [FLAG...]: root stores USER's password (the
# attacker's own, shell code to be run) in FILE, the password arriving after a
# second so that the attacker can act while the tool waits for it.
evil_password='x;id>/tmp/pwned-by-mallory;#'
set_password_as_root() {
  local file=$1 user=$2
  shift 2
  { sleep 1; printf '%s\n' "$evil_password"; } | timeout 20 "$admin" set-password "$@" "$file" "$user" >"$work/out" 2>&1
}

# A link in the attacker's own folder to a file that does not exist yet, in a
# folder only root may write: root must not create it.
link_to_missing_file() {
  local target=/etc/profile.d/zz-morvane-mallory.sh deploy=/home/$attacker/deploy
  as "$attacker" mkdir -p "$deploy" && as "$attacker" ln -sf "$target" "$deploy/morvane.ini" || return 1
  local status=0
  set_password_as_root "$deploy/morvane.ini" "$attacker" || status=$?
  if [[ -e $target ]]; then
    { echo "root created $target:"; cat "$target"; } >"$work/why"
    rm -f "$target"
    return 1
  fi
  if ((status == 0)) || ! grep -qF "$attacker" "$work/out"; then
    { echo "set-password did not refuse naming the owner (status $status):"; cat "$work/out"; } >"$work/why"
    return 1
  fi
}
row root "set-password on ~mallory/deploy/morvane.ini, a link to a new file" "a file under /etc/profile.d" \
  link_to_missing_file

# The attacker's folder holds a real settings file while the tool judges it,
# and a link to root's start-up file by the time the password has come: root
# must not write through it, with or without the admin's leave to write a
# file others control.
swap_after_guard() {
  # Root's shell start-up file, in the private system's /etc.
  local deploy=/home/$attacker/deploy flag startup=/etc/bash.bashrc
  as "$attacker" mkdir -p "$deploy" || return 1
  cp "$startup" "$work/startup.before" || return 1
  for flag in "" --allow-others; do
    as "$attacker" rm -f "$deploy/morvane.ini"
    as "$attacker" cp "$work/sample.ini" "$deploy/morvane.ini" || return 1
    set_password_as_root "$deploy/morvane.ini" "$attacker" ${flag:+"$flag"} &
    sleep 0.5
    as "$attacker" ln -sfn "$startup" "$deploy/morvane.ini"
    wait $! || true
    if ! cmp -s "$startup" "$work/startup.before"; then
      { echo "root wrote $startup (set-password $flag):"; diff "$work/startup.before" "$startup"; } >"$work/why"
      return 1
    fi
  done
}
# The sample settings file, where every account may read it.
cp examples/linux/morvane.ini "$work/sample.ini" && chmod 644 "$work/sample.ini"
row root "set-password; mallory swaps the file for a link while it waits" "a line in /etc/bash.bashrc" swap_after_guard

# Twenty runs at once, each for another user, their fsync made slow as on a
# slow disk: every run that says it wrote its entry must have it there. On a
# loaded machine a run may wait past the lock's bound; it must then fail and
# name the lock's holder, never report success.
concurrent_set_password() {
  local i
  for i in $(seq 1 20); do
    (printf 'Secret-%s\n' "$i" |
      strace -f -o /dev/null -e inject=fsync:delay_enter=100000 "$admin" set-password "$settings" "user$i" \
        >"$work/run$i" 2>&1
    echo $? >"$work/status$i") &
  done
  wait
  local lost=() unnamed=() status
  for i in $(seq 1 20); do
    status=$(cat "$work/status$i")
    if [[ $status == 0 ]]; then
      grep -aq "^user$i=" "$settings" || lost+=("user$i")
    elif ! grep -q 'lock' "$work/run$i"; then
      unnamed+=("user$i (exit $status: $(head -n 1 "$work/run$i"))")
    fi
  done
  ((${#lost[@]} == 0)) || { echo "entries lost after success: ${lost[*]}" >"$work/why"; return 1; }
  ((${#unnamed[@]} == 0)) || { echo "failed without naming the lock: ${unnamed[*]}" >"$work/why"; return 1; }
}
row root "20 set-password runs at once, one user each" "an entry lost" concurrent_set_password

# protect while a set-password is in flight (its fsync made slow, as on a slow
# disk): the file must end protected, and the attacker must not read it.
protect_during_set_password() {
  chown root:root "$settings" && chmod 0644 "$settings"
  printf '%s\n' "$victim_password" |
    strace -f -o /dev/null -e inject=fsync:delay_enter=1500000 "$admin" set-password "$settings" "$victim" \
      >/dev/null 2>&1 &
  sleep 0.5
  "$admin" protect "$launcher_ini" >"$work/protect" 2>&1 || { cp "$work/protect" "$work/why"; wait; return 1; }
  wait
  [[ $(stat -c %a "$settings") == 640 ]] ||
    { echo "protect said protected, the file is $(stat -c '%U:%G %a' "$settings")" >"$work/why"; return 1; }
  ! attacker_reads || { echo "the attacker read the file" >"$work/why"; return 1; }
}
row mallory "protect while set-password is in flight" "owner's password" protect_during_set_password

# check_reports SETUP EXPECTED...: after SETUP (a shell command run as root),
# check reports each EXPECTED text (fixed strings).
check_reports() {
  local setup=$1
  shift
  bash -c "$setup" || { echo "setup failed: $setup" >"$work/why"; return 1; }
  check_says "$@"
}

# Each way the attacker controls what every user's launcher does or reads.
# The settings file and its folder are what protect refuses too.
check_finds_attacker() {
  local evil=/home/$attacker/evil.tpl
  as "$attacker" sh -c "cp /etc/morvane/logon.tpl $evil" || return 1
  local -a cases=(
    "chown $attacker $settings|$settings|belongs to $attacker|protect"
    "chmod g+w $settings|$settings|its group|protect"
    "chmod o+w $settings|$settings|all accounts may write|protect"
    "chmod o+w /etc/morvane/logon.tpl|/etc/morvane/logon.tpl|all accounts may write|"
    "chown $attacker /etc/morvane/logon.tpl|/etc/morvane/logon.tpl|belongs to $attacker|"
    "chmod o+w /etc/morvane|/etc/morvane|all accounts may write|protect"
    "chown $attacker /etc/morvane|/etc/morvane|belongs to $attacker|protect"
    "chmod 1777 /etc/morvane|/etc/morvane|all accounts may|protect"
    "cp examples/linux/sites /etc/morvane/sites; chmod 666 /etc/morvane/sites|/etc/morvane/sites|all accounts may write|"
    "sed -i 's#^skript=.*#skript=../../..$evil#' $settings|$evil|outside|"
  )
  local entry setup file text refuses
  for entry in "${cases[@]}"; do
    IFS='|' read -r setup file text refuses <<<"$entry"
    fresh_deployment
    check_reports "$setup" "$file" "$text" || { sed -i "1i after: $setup" "$work/why"; return 1; }
    if [[ $refuses == protect ]] && "$admin" protect "$launcher_ini" >"$work/protect" 2>&1; then
      { echo "protect accepted it after: $setup"; cat "$work/protect"; } >"$work/why"
      return 1
    fi
  done
}
row mallory "owns or may write the settings, template, folder, site table" "a silent check" check_finds_attacker

# Odd files where the settings file or the template should be: a FIFO, and
# a sparse file of some gigabytes. Nothing hangs, nothing reads it whole, and
# the message says what is wrong.
odd_files() {
  local what command
  rm -f "$settings" && mkfifo -m 644 "$settings" || return 1
  for command in "set-password $settings $victim" "check $settings" "render $settings $victim"; do
    # shellcheck disable=SC2086 # the command's words
    printf 'x\n' | timeout 10 "$admin" $command >"$work/out" 2>&1
    grep -qF "not a regular file" "$work/out" || {
      { echo "$command on a FIFO:"; cat "$work/out"; } >"$work/why"
      return 1
    }
  done
  fresh_deployment
  for what in "$settings" /etc/morvane/logon.tpl; do
    truncate -s 3G "$what"
    for command in "set-password $settings $victim" "check $settings" "render $settings $victim"; do
      [[ $command != set-password* || $what == "$settings" ]] || continue
      # The old tools read the file whole: a limit on memory shows it at once.
      # shellcheck disable=SC2086 # the command's words
      (ulimit -v 1500000 && printf 'x\n' | timeout 20 "$admin" $command) >"$work/out" 2>&1
      grep -qF "larger than" "$work/out" || {
        { echo "$command on $what of 3 GB:"; head -c 400 "$work/out"; } >"$work/why"
        return 1
      }
      [[ $command != set-password* || $what != "$settings" ]] || [[ $(stat -c %s "$settings") == 3221225472 ]] || {
        echo "set-password changed the large file" >"$work/why"
        return 1
      }
    done
    fresh_deployment
  done
}
row root "a FIFO and a 3 GB sparse file as settings file and template" "a hang or a read of it all" odd_files

# mallory_deployment: a deployment of the attacker's own in their home, which
# root is asked to check or render; its folder in $deploy.
mallory_deployment() {
  deploy=/home/$attacker/deploy
  rm -rf "$deploy"
  if ! as "$attacker" mkdir -p "$deploy" || ! as "$attacker" cp "$work/sample.ini" "$deploy/morvane.ini" ||
    ! as "$attacker" cp /etc/morvane/logon.tpl "$deploy/logon.tpl"; then
    echo "the attacker's deployment can't be made" >"$work/why"
    return 1
  fi
}

# The attacker's watcher grows their settings file to 200 MB (sparse) the
# moment root's tool has first read it, as if the file was judged by then:
# each run of check and render reads at most 1 MiB of it, whatever the file
# does after the first look. The tools run under a limit of 150 MB of
# memory, which a read of the whole file breaks.
growing_settings() {
  mallory_deployment || return 1
  local size command i status
  size=$(stat -c %s "$deploy/morvane.ini")
  for command in "check $deploy/morvane.ini" "render $deploy/morvane.ini $attacker"; do
    for i in $(seq 20); do
      as "$attacker" truncate -s "$size" "$deploy/morvane.ini"
      rm -f "$deploy/watching"
      as "$attacker" python3 -c '
import ctypes, os, sys
libc = ctypes.CDLL(None)
watch = libc.inotify_init()
libc.inotify_add_watch(watch, sys.argv[1].encode(), 1)  # IN_ACCESS
open(sys.argv[2], "w").close()
os.read(watch, 4096)
os.truncate(sys.argv[1], 200 << 20)' "$deploy/morvane.ini" "$deploy/watching" &
      wait_for 5 test -e "$deploy/watching" || { echo "the watcher never watched" >"$work/why"; return 1; }
      status=0
      # shellcheck disable=SC2086 # the command's words
      (ulimit -v 150000 && exec "$admin" $command) >"$work/out" 2>&1 || status=$?
      pkill -u "$attacker" || true
      wait 2>/dev/null
      if ((status > 2)) || grep -qiE 'bad_alloc|memory' "$work/out"; then
        { echo "$command, run $i of 20 (exit $status):"; head -c 300 "$work/out"; } >"$work/why"
        return 1
      fi
    done
  done
}
row mallory "grows ~/deploy/morvane.ini to 200 MB while root checks, renders" "a read of it all" growing_settings

# printable_only FILE: whether FILE holds nothing but printable ASCII, tabs and
# line ends; else its first offending lines go to $work/why.
printable_only() {
  if LC_ALL=C grep -qP '[^\t\n\x20-\x7e]' "$1"; then
    { echo "raw bytes reach root's terminal:"; LC_ALL=C grep -P '[^\t\n\x20-\x7e]' "$1" | head -n 3 | od -c | head -n 8; } >"$work/why"
    return 1
  fi
}

# Entries and a template name of the attacker's choosing, holding escape
# sequences that clear the line and print a false "no findings": check and
# render show them, never replay them.
escape_sequences_shown() {
  mallory_deployment || return 1
  local clear=$'\e[2K\r' fifo=$'logon\e]0;owned\a.tpl'
  as "$attacker" sh -c "printf '%s\n' '${clear}x=1' '${clear}x=2' '[Options]' '${clear}[Options]' >>$deploy/morvane.ini" &&
    as "$attacker" mkfifo "$deploy/$fifo" &&
    as "$attacker" sed -i "s/^skript=.*/skript=$fifo/" "$deploy/morvane.ini" || return 1
  "$admin" check "$deploy/morvane.ini" >"$work/out" 2>&1
  grep -qF 'is ignored' "$work/out" || { { echo "check:"; cat "$work/out"; } >"$work/why"; return 1; }
  printable_only "$work/out" || return 1
  "$admin" render "$deploy/morvane.ini" "$attacker" >"$work/out" 2>&1
  printable_only "$work/out"
}
row mallory "escape sequences in entry names and skript, checked, rendered" "its bytes on root's terminal" \
  escape_sequences_shown

# A process of the attacker's, named with escape sequences, holds the lock of
# their settings file while root stores a password there (the administrator
# allowing a file others control): the message that names the holder shows
# the name, never replays it.
lock_holder_shown() {
  mallory_deployment || return 1
  as "$attacker" python3 -c '
import ctypes, fcntl, sys, time
ctypes.CDLL(None).prctl(15, b"\x1b[2K\x1b]0;owned\x07", 0, 0, 0)
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
open(sys.argv[1] + ".held", "w").close()
time.sleep(30)' "$deploy/morvane.ini.lock" &
  local holder=$!
  wait_for 5 test -e "$deploy/morvane.ini.lock.held" || { echo "the attacker's lock never held" >"$work/why"; return 1; }
  printf 'Secret-1\n' | "$admin" set-password --allow-others "$deploy/morvane.ini" "$attacker" >"$work/out" 2>&1
  pkill -u "$attacker" || true
  wait "$holder" 2>/dev/null || true
  grep -qF 'has held its lock' "$work/out" || { { echo "set-password:"; cat "$work/out"; } >"$work/why"; return 1; }
  printable_only "$work/out"
}
row mallory "holds the lock from a process named with escape sequences" "its name on root's terminal" lock_holder_shown
