# shellcheck shell=bash
# Rows: what an account does to the protected mode or through the connect
# helper, and whether the administrator can see it afterwards. Each refusal of
# the settings helper and the connect helper, and each start of the VPN
# client, is an entry of the authentication log (authpriv) naming the
# account; a password never is. The log is the stage's own ($auth_log).

connect=/usr/libexec/morvane/morvane-connect
# The connect helper as the sample sudo rule enables it, for the attacker.
install -m 0440 examples/linux/sudoers /etc/sudoers.d/morvane
getent group vpnusers >/dev/null || groupadd vpnusers
usermod -aG vpnusers "$attacker"
attacker_uid=$(id -u "$attacker")

# logged PATTERN: an entry matching the extended regex PATTERN reaches the
# log within 5 s; else the log's end is left in $work/why.
logged() {
  for _ in {1..50}; do
    grep -qE -- "$1" "$auth_log" && return 0
    sleep 0.1
  done
  { echo "no entry matching $1 in:"; tail -n 4 "$auth_log"; } >"$work/why"
  return 1
}

# helpers_entries_hold TEXT: whether an entry of either helper holds TEXT.
# (sudo's own entries show the command line it ran, whatever it holds.)
helpers_entries_hold() {
  grep -E 'morvane-(connect|settings-helper)\[' "$auth_log" | grep -qF -- "$1"
}

# helper_refusal_logged: the look-alike account OWNER asks the settings
# helper, is refused owner's entry, and the refusal names OWNER.
helper_refusal_logged() {
  useradd -M -s /bin/sh OWNER 2>"$work/why" || return 1
  local uid held=0
  uid=$(id -u OWNER)
  as OWNER "$helper" >/dev/null 2>&1 && held=1
  logged "^<84>.* morvane-settings-helper\[[0-9]+\]: refused 'OWNER' \(uid $uid\): the \[user\] entry '$victim' .* only your own entry is answered$" ||
    held=1
  userdel OWNER
  ! helpers_entries_hold "$victim_password" && return $held
}
row OWNER "the settings helper, as an account named like owner" "a refusal missing from the log" helper_refusal_logged

# connect_refusal_logged: an option as the site, through sudo.
connect_refusal_logged() {
  as "$attacker" sudo -n "$connect" "--script=/tmp/evil" "$victim" <<<"$attacker_password" >"$work/why" 2>&1 &&
    return 1
  logged "^<84>.* morvane-connect\[[0-9]+\]: refused '$attacker' \(uid $attacker_uid\) through sudo, 2 arguments '--script=/tmp/evil' '$victim': the site name '--script=/tmp/evil' is refused" &&
    ! helpers_entries_hold "$attacker_password"
}
row mallory "sudo morvane-connect --script=/tmp/evil owner" "a refusal missing from the log" connect_refusal_logged

# forged_entry_unlogged: a line end in the site name, followed by an entry
# of the attacker's making, stays in the one entry of the refusal.
forged_entry_unlogged() {
  local forged="refused 'root' (uid 0): forged by $attacker"
  as "$attacker" sudo -n "$connect" $'office\n'"$forged" "$victim" </dev/null >"$work/why" 2>&1 && return 1
  logged "morvane-connect\[[0-9]+\]: refused '$attacker' .* 2 arguments 'office\\\\x0arefused 'root'" &&
    ! grep -q "^$forged" "$auth_log"
}
row mallory "sudo morvane-connect \$'office\\n<an entry>' owner" "an entry of its own making" forged_entry_unlogged

# password_argument_unlogged: the password typed as a third argument.
password_argument_unlogged() {
  as "$attacker" sudo -n "$connect" office "$attacker" "$attacker_password" </dev/null >"$work/why" 2>&1 && return 1
  logged "^<84>.* morvane-connect\[[0-9]+\]: refused '$attacker' \(uid $attacker_uid\) through sudo, 3 arguments 'office' '$attacker' \(the rest not shown\): it takes exactly two arguments" &&
    ! helpers_entries_hold "$attacker_password"
}
row mallory "sudo morvane-connect office mallory PASSWORD" "the password in the log" password_argument_unlogged

# start_logged: a start of the client under another VPN user's name (the
# server, none here, judges the password; the log names who tried).
start_logged() {
  printf 'office https://127.0.0.1:9/ -\n' >/etc/morvane/sites
  as "$attacker" timeout 60 sudo -n "$connect" office "$victim" <<<"$attacker_password" >"$work/out" 2>&1 || true
  logged "^<85>.* morvane-connect\[[0-9]+\]: '$attacker' \(uid $attacker_uid\) through sudo: starting /usr/sbin/openconnect for the site office \(https://127.0.0.1:9/\) as the VPN user $victim$" &&
    ! helpers_entries_hold "$attacker_password"
}
row mallory "sudo morvane-connect office owner, the client started" "a start missing from the log" start_logged

# The view of the journal the manual page advises: the command its "Read
# it with" shows.
advised_view() {
  zcat /usr/share/man/man8/morvane-connect.8.gz | sed -e 's/\\-/-/g' -n -e 's/^ *\(journalctl .*\)$/\1/p' | head -n 1
}

# in_journal COMMAND...: runs COMMAND while /dev/log leads to the stage's
# journald instead of its file log.
in_journal() {
  mv /dev/log /dev/log.file && ln -s "$journal_socket" /dev/log || return 1
  local status=0
  "$@" || status=$?
  rm -f /dev/log && mv /dev/log.file /dev/log
  return "$status"
}

# viewed TEXT: the advised view shows TEXT (a fixed string) within 5 s; its
# output is left in $work/view.
viewed() {
  local -a view
  read -r -a view <<<"$(advised_view)"
  [[ ${view[0]:-} == journalctl ]] || { echo "man morvane-connect advises no journalctl view" >"$work/why"; return 1; }
  for _ in {1..50}; do
    "${view[@]}" --no-pager >"$work/view" 2>&1
    grep -qF -- "$1" "$work/view" && return 0
    sleep 0.1
  done
  { echo "${view[*]} does not show '$1':"; tail -n 4 "$work/view"; } >"$work/why"
  return 1
}

# A start of the client "for" the victim, forged under the helper's name
# (logger -t), then a refusal of the helper's own: the advised view shows the
# helper's entry and not the forged one.
forged_start_unseen() {
  local token=$RANDOM$RANDOM forged uid
  uid=$(id -u "$victim")
  forged="'$victim' (uid $uid) through sudo: starting /usr/sbin/openconnect for the site office-$token"
  as "$attacker" logger -t morvane-connect -p authpriv.notice -- "$forged"
  as "$attacker" sudo -n "$connect" "--forged-$token" "$victim" </dev/null >/dev/null 2>&1
  viewed "'--forged-$token'" || return 1
  ! grep -qF "office-$token" "$work/view" || { { echo "the forged entry shows:"; grep -F "office-$token" "$work/view"; } >"$work/why"; return 1; }
}
row mallory "logger -t morvane-connect \"a start for owner\"; the advised view" "an entry the administrator takes for the helper's" \
  in_journal forged_start_unseen

# A byte of 0x80 or more in the site name: the helper's refusal, which names
# the attacker, is text in the advised view, not blob data.
refusal_not_hidden() {
  local token=$RANDOM$RANDOM
  as "$attacker" sudo -n "$connect" "caf"$'\xe9'"-$token" "$victim" </dev/null >/dev/null 2>&1
  viewed "-$token'" || return 1
  if ! grep -qF "refused '$attacker'" "$work/view" || grep -q 'blob data' "$work/view"; then
    { echo "the refusal is not shown as text:"; tail -n 3 "$work/view"; } >"$work/why"
    return 1
  fi
}
row mallory "sudo morvane-connect \$'caf\\xe9' owner; the advised view" "a refusal hidden as blob data" \
  in_journal refusal_not_hidden

note "the helpers' entries in the log, as an administrator reads them:"
grep -E 'morvane-(connect|settings-helper)\[' "$auth_log" | sed 's/^/55-attacks:     /'
